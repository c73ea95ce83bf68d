# SPDX-License-Identifier: MIT
# BASESVC_TIME64_DEFINITIONS: the compile definitions that give code a 64-bit
# time_t on this target, empty where time_t already is 64 bits wide.
#
# glibc on a 32-bit target keeps time_t 32 bits wide unless _TIME_BITS=64 is
# defined (glibc 2.34 and later); with a 32-bit time_t every clock reading
# after 03:14:07 UTC on 19 January 2038 fails. The library builds its own
# code with a 64-bit time_t wherever the C library offers one; no record of
# the interface holds a time value, so consumers may use either time ABI.
# Older C libraries (glibc 2.31 in the compat build) have no 64-bit time_t
# for 32-bit targets, and the library stays with the 32-bit one.
include(CheckCSourceCompiles)

set(_basesvc_time64_probe "#include <time.h>
_Static_assert(sizeof(time_t) == 8, \"64-bit time_t\");
int main(void) { return 0; }")

check_c_source_compiles("${_basesvc_time64_probe}" BASESVC_TIME_T_IS_64)
set(BASESVC_TIME64_DEFINITIONS "")
if(NOT BASESVC_TIME_T_IS_64)
  set(CMAKE_REQUIRED_DEFINITIONS -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64)
  check_c_source_compiles("${_basesvc_time64_probe}" BASESVC_TIME_BITS_64_WORKS)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  if(BASESVC_TIME_BITS_64_WORKS)
    set(BASESVC_TIME64_DEFINITIONS _TIME_BITS=64)
  endif()
endif()
