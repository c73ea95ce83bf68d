# SPDX-License-Identifier: MIT
# Cross build for older devices: 32-bit little-endian ARM, soft-float glibc,
# with Debian's g++-arm-linux-gnueabi and its sysroot.
#
# CPU profile: ARMv5TE in ARM state, soft-float calling convention and
# floating point in software. That is Debian's armel baseline and runs on
# ARM926EJ-S, ARM1176 and every later core. ARMv5 has no unaligned word loads
# and no exclusive load/store: the compiler accesses unaligned data bytewise
# and reaches atomics through the kernel's helpers.
set(BASESVC_ARM_TRIPLE arm-linux-gnueabi)
set(BASESVC_ARM_CPU_FLAGS "-march=armv5te -mfloat-abi=soft -marm")
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux-cross.cmake)
