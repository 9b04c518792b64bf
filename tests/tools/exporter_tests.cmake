# Tests of lagm-exporter: the process against stores that lagmctl loads,
# and a real Prometheus server scraping it (host builds with the exporter).
if(NOT TARGET lagm-exporter)
  return()
endif()
lagmctl_gtest(exporter_test SOURCES exporter_run.cpp exporter_test.cpp
  LIBS nlohmann_json::nlohmann_json PkgConfig::CPP_HTTPLIB)
target_compile_definitions(exporter_test PRIVATE LAGM_EXPORTER_BIN="$<TARGET_FILE:lagm-exporter>"
  LAGM_PROJECT_VERSION="${PROJECT_VERSION}")
add_dependencies(exporter_test lagm-exporter)
