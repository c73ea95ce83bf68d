# SPDX-License-Identifier: MIT
# What every 32-bit ARM toolchain file here shares. The including file sets
# BASESVC_ARM_TRIPLE (the Debian cross compiler's prefix) and
# BASESVC_ARM_CPU_FLAGS (the CPU profile: architecture, floating-point ABI,
# instruction set), and may set BASESVC_ARM_SYSROOT.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

if(NOT DEFINED BASESVC_ARM_SYSROOT)
  set(BASESVC_ARM_SYSROOT /usr/${BASESVC_ARM_TRIPLE})
endif()

set(CMAKE_C_COMPILER ${BASESVC_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BASESVC_ARM_TRIPLE}-g++)
set(CMAKE_NM ${BASESVC_ARM_TRIPLE}-nm)
set(CMAKE_C_FLAGS_INIT "${BASESVC_ARM_CPU_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${BASESVC_ARM_CPU_FLAGS}")

set(CMAKE_FIND_ROOT_PATH ${BASESVC_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-arm emulates the core named by QEMU_CPU (its default: every feature it
# knows), which is how the suite is run on each core the profile covers.
# The guest's loader also looks in the host's multiarch directories (through
# the host's ld.so.cache); a host with this architecture's own packages keeps
# a C library there that need not match the sysroot's loader, and threaded
# programs then crash. /lib first keeps the guest inside the sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${BASESVC_ARM_SYSROOT} -E LD_LIBRARY_PATH=/lib)

# The toolchain file and this one need nothing else, so the library installs
# the two beside its CMake package for applications to cross-build with.
set(BASESVC_TOOLCHAIN_FILES ${CMAKE_PARENT_LIST_FILE} ${CMAKE_CURRENT_LIST_FILE})
