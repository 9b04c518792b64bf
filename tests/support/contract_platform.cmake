# The contract-only suite's test-side platform: what the tests drive of our
# platform themselves, brought by the test process (the contract-only
# libraries export the contract alone).

# The partition service's test settings, as interposers of its two calls.
add_library(lagm_test_contract_supv OBJECT contract_supv_hooks.cpp)
lagm_strict(lagm_test_contract_supv)
target_link_libraries(lagm_test_contract_supv PUBLIC lagm_plat_supv ${CMAKE_DL_LIBS})

# Copies of our message library, publisher, interface-index functions and
# TLV engine, for what the tests build with them (publisher notifications,
# sub-interface ifIndexes, the writer's TLV arrays). An archive whose
# symbols the process does not export (--exclude-libs), so that the
# library's calls still reach the contract-only components.
add_library(lagm_test_platform_copies STATIC
  $<TARGET_OBJECTS:lagm_plat_ipq_objects> $<TARGET_OBJECTS:lagm_plat_pubr_objects>
  $<TARGET_OBJECTS:lagm_plat_ifindex_objects> $<TARGET_OBJECTS:lagm_plat_tlv_objects>)
set_target_properties(lagm_test_platform_copies PROPERTIES LINKER_LANGUAGE CXX)
target_link_options(lagm_test_platform_copies INTERFACE
  LINKER:--exclude-libs,$<TARGET_FILE_NAME:lagm_test_platform_copies>)
