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
  install(FILES ${platform_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lagm_kvs)
endif()

configure_file(${PROJECT_SOURCE_DIR}/cmake/lagm_kvs.pc.in
  ${PROJECT_BINARY_DIR}/lagm_kvs.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lagm_kvs.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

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
