# SPDX-License-Identifier: MIT
# Cross build for the device: 32-bit little-endian ARM, hard-float glibc,
# with Debian's g++-arm-linux-gnueabihf and its sysroot.
#
# CPU profile: ARMv7-A, Thumb-2, VFPv3-D16 registers for floating point,
# hard-float calling convention, no NEON. That is Debian's armhf baseline and
# runs on Cortex-A7, A8, A9 (those without NEON too) and A15.
set(BASESVC_ARM_TRIPLE arm-linux-gnueabihf)
set(BASESVC_ARM_CPU_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux-cross.cmake)
