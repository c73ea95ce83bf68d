# SPDX-License-Identifier: MIT
# Cross build for devices in the field that run an older userland: 32-bit
# ARM, hard-float, against the Debian 11 armhf userland (glibc 2.31,
# libstdc++ of GCC 10). A library built here loads on glibc 2.31 and later.
#
# The userland is fetched once, at the first configure, into a sysroot under
# build/; the tests run under qemu-arm with it as their root. clang compiles
# against it: it takes the C++ headers, start files and libgcc of the
# sysroot's own GCC 10, where the host's cross GCC would mix in its newer
# ones.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(BASESVC_ARM_TRIPLE arm-linux-gnueabihf)
get_filename_component(BASESVC_ARM_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build/compat-sysroot ABSOLUTE)

if(NOT EXISTS ${BASESVC_ARM_SYSROOT}/.fetched)
  execute_process(
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch-compat-sysroot.sh ${BASESVC_ARM_SYSROOT}
    RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "could not fetch the compat userland into ${BASESVC_ARM_SYSROOT}")
  endif()
endif()

set(CMAKE_SYSROOT ${BASESVC_ARM_SYSROOT})
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${BASESVC_ARM_TRIPLE})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${BASESVC_ARM_TRIPLE})
set(CMAKE_NM ${BASESVC_ARM_TRIPLE}-nm)
# Debian's armhf baseline, the one its GCC builds for by default.
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mthumb")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mthumb")

set(CMAKE_FIND_ROOT_PATH ${BASESVC_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${BASESVC_ARM_SYSROOT})
