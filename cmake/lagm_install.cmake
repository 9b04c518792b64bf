# Installation: libraries, headers, pkg-config file and CMake package.
get_property(platform_libs GLOBAL PROPERTY LAGM_PLATFORM_LIBS)
get_property(platform_headers GLOBAL PROPERTY LAGM_PLATFORM_HEADERS)

install(TARGETS lagm_kvs ${platform_libs} EXPORT lagm_kvsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lagm_kvs FILES_MATCHING PATTERN "*.h")
if(platform_headers)
  install(FILES ${platform_headers} DESTINATION ${LAGM_PLATFORM_INSTALL_INCLUDEDIR})
endif()

# The README, which the man pages name, in the documentation directory.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The pkg-config file finds the prefix from its own place, so that the
# installed tree can be moved; absolute install directories stay as given.
# No rpath: the library lies in a standard directory or the client names one.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${pc_dir}")
  set(LAGM_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_to_prefix /prefix/${pc_dir} /prefix)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(LAGM_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(LAGM_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(LAGM_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/lagm_kvs.pc.in
  ${PROJECT_BINARY_DIR}/lagm_kvs.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lagm_kvs.pc DESTINATION ${pc_dir})
# The platform components, for a client that calls them itself: their
# headers' directory and their libraries, in a pkg-config file of their own.
if(platform_headers)
  set(LAGM_PC_PLATFORM_LIBS)
  foreach(lib ${platform_libs})
    get_target_property(output_name ${lib} OUTPUT_NAME)
    if(NOT output_name)
      set(output_name ${lib})
    endif()
    string(APPEND LAGM_PC_PLATFORM_LIBS " -l${output_name}")
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/lagm_kvs_platform.pc.in
    ${PROJECT_BINARY_DIR}/lagm_kvs_platform.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/lagm_kvs_platform.pc DESTINATION ${pc_dir})
endif()

include(CMakePackageConfigHelpers)
install(EXPORT lagm_kvsTargets NAMESPACE lagm_kvs::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/lagm_kvs)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/lagm_kvsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/lagm_kvsConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/lagm_kvs)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/lagm_kvsConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/lagm_kvsConfig.cmake
  ${PROJECT_BINARY_DIR}/lagm_kvsConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/lagm_kvs)
