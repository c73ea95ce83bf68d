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

# The module names the prefix it is installed into (cmake --install
# --prefix), normalised, and derives every other path from it once, so that
# pkg-config prints plain paths: -I/usr/include of a system prefix is then
# recognised as the compiler's own and left out rather than put ahead of the
# system's search order. A tree moved after installing is found with
# pkg-config --define-variable=prefix=NEW. The prefix is only known when
# installing, so the file is written then, straight to where it is installed:
# a file in the build tree would be shared by two installs running at once.
install(CODE "set(basesvc_pc_template [[${PROJECT_SOURCE_DIR}/cmake/basesvc.pc.in]])
set(basesvc_pc_libdir [[${CMAKE_INSTALL_LIBDIR}]])
set(basesvc_pc_includedir [[${CMAKE_INSTALL_INCLUDEDIR}]])
set(basesvc_pc_version [[${PROJECT_VERSION}]])")
install(CODE [[
cmake_path(SET basesvc_pc_prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/$" "\\1" basesvc_pc_prefix "${basesvc_pc_prefix}")
set(basesvc_pc_file "$ENV{DESTDIR}${basesvc_pc_prefix}/${basesvc_pc_libdir}/pkgconfig/basesvc.pc")
message(STATUS "Installing: ${basesvc_pc_file}")
configure_file("${basesvc_pc_template}" "${basesvc_pc_file}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${basesvc_pc_file}")
]])

# An application then cross-builds against the installed tree alone, with
# the same compiler, CPU profile and sysroot the library was built with.
if(BASESVC_TOOLCHAIN_FILES)
  install(FILES ${BASESVC_TOOLCHAIN_FILES} DESTINATION ${BASESVC_CMAKE_DIR})
endif()
