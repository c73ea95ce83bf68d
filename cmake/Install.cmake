# Installs the shared library (with its SONAME link), the static library, the
# header, a CMake package exporting basesvc::basesvc and
# basesvc::basesvc_static, and a pkg-config module.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BASESVC_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/basesvc)

install(TARGETS basesvc basesvc_static
  EXPORT basesvcTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/basesvc.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/basesvc.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT basesvcTargets NAMESPACE basesvc:: DESTINATION ${BASESVC_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/basesvcConfig.cmake.in
  ${PROJECT_BINARY_DIR}/basesvcConfig.cmake
  INSTALL_DESTINATION ${BASESVC_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/basesvcConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/basesvcConfig.cmake
  ${PROJECT_BINARY_DIR}/basesvcConfigVersion.cmake
  DESTINATION ${BASESVC_CMAKE_DIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/basesvc.pc.in ${PROJECT_BINARY_DIR}/basesvc.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/basesvc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
