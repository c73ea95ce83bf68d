# SPDX-License-Identifier: MIT
# Installs the shared library (with its SONAME link), the static library, the
# header, a CMake package exporting basesvc::basesvc and
# basesvc::basesvc_static, and a pkg-config module. A cross build with one
# of the toolchain files here also installs that file into the package's
# directory.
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

# The module finds its prefix from its own directory, however deep the
# library directory is (lib, or lib/<multiarch triplet> on Debian).
file(RELATIVE_PATH BASESVC_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" BASESVC_PC_TO_PREFIX "${BASESVC_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/basesvc.pc.in ${PROJECT_BINARY_DIR}/basesvc.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/basesvc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# An application then cross-builds against the installed tree alone, with
# the same compiler, CPU profile and sysroot the library was built with.
if(BASESVC_TOOLCHAIN_FILES)
  install(FILES ${BASESVC_TOOLCHAIN_FILES} DESTINATION ${BASESVC_CMAKE_DIR})
endif()
