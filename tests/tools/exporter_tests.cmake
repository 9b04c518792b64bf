# Tests of lagm-exporter. Its formatting and record selection, in every
# build (the cross build has the core but no server):
if(TARGET lagm_exporter_core)
  lagm_add_gtest(exporter_exposition_test SOURCES exporter_exposition_test.cpp LIBS lagm_exporter_core
    LABELS tools)
endif()
# The process against stores that lagmctl loads, and a real Prometheus
# server scraping it:
if(NOT TARGET lagm-exporter)
  return()
endif()
foreach(name exporter_test exporter_prometheus_test)
  lagmctl_gtest(${name} SOURCES exporter_run.cpp ${name}.cpp
    LIBS nlohmann_json::nlohmann_json PkgConfig::CPP_HTTPLIB)
  target_compile_definitions(${name} PRIVATE LAGM_EXPORTER_BIN="$<TARGET_FILE:lagm-exporter>"
    LAGM_PROJECT_VERSION="${PROJECT_VERSION}")
  add_dependencies(${name} lagm-exporter)
endforeach()
