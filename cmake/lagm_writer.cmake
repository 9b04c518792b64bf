# lagm_link_writer(<target> [PUBLIC|PRIVATE])
#
# A program that writes port-channel databases as the port-channel manager
# does (tests, benchmarks, fuzz targets of the queries): links <target>
# with lagm_writer, which brings the library and the store, and with the
# interface-index functions that name the ports it writes. Adds
# tools/writer first where the tools are not built (cross, bench and fuzz
# builds). The scope is PRIVATE unless given.
function(lagm_link_writer target)
  set(scope PRIVATE)
  if(ARGC GREATER 1)
    set(scope ${ARGV1})
  endif()
  if(NOT TARGET lagm_writer)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tools/writer ${CMAKE_BINARY_DIR}/tools/writer)
  endif()
  target_link_libraries(${target} ${scope} lagm_writer lagm_plat_ifindex)
endfunction()
