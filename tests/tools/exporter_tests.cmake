# Tests of lagm-exporter. Its formatting and record selection, wherever
# its core is built:
if(TARGET lagm_exporter_core)
  lagm_add_gtest(exporter_exposition_test SOURCES exporter_exposition_test.cpp LIBS lagm_exporter_core
    LABELS tools)
endif()
# The process against stores that lagmctl loads (under the emulator in a
# cross build), and, natively, a real Prometheus server scraping it and its
# process metrics:
if(NOT TARGET lagm-exporter)
  return()
endif()
set(exporter_process_tests exporter_test exporter_damage_test closed_streams_test)
# Natively only: the Prometheus server, and the process's own /proc
# figures, which an emulator replaces with its own.
if(NOT CMAKE_CROSSCOMPILING)
  list(APPEND exporter_process_tests exporter_prometheus_test exporter_process_test)
endif()
# Debian's cpp-httplib is not built with ThreadSanitizer, which then cannot
# see how its function-local statics are published between threads; the
# suppressions reach the exporter too (it inherits the environment).
set(exporter_env)
if(LAGM_SANITIZE MATCHES "thread")
  set(exporter_env "TSAN_OPTIONS=halt_on_error=1:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/exporter_tsan.supp")
endif()
foreach(name ${exporter_process_tests})
  lagmctl_gtest(${name} SOURCES exporter_run.cpp ${name}.cpp
    LIBS nlohmann_json::nlohmann_json lagm_httplib lagm_writer lagm_plat_kvs ENV ${exporter_env})
  target_compile_definitions(${name} PRIVATE LAGM_EXPORTER_BIN="$<TARGET_FILE:lagm-exporter>"
    LAGM_PROJECT_VERSION="${PROJECT_VERSION}")
  add_dependencies(${name} lagm-exporter)
endforeach()
