# SPDX-License-Identifier: MIT
# Warnings are errors on every compiler we build with. Kept in one interface
# target so the library, tests and examples all get the same set.
add_library(basesvc_warnings INTERFACE)
target_compile_options(basesvc_warnings INTERFACE -Wall -Wextra -Werror)

# Fuzz targets steer by coverage, so the library they link is instrumented
# for it too; the sanitizers themselves come from the preset.
if(BASESVC_BUILD_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# 32-bit targets need 64-bit file offsets: without them readdir fails with
# EOVERFLOW on filesystems with large inode numbers.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "arm")
  # GCC notes that a parameter-passing ABI changed in GCC 7.1; nothing built
  # here links against code from older compilers.
  add_compile_options(-Wno-psabi)
endif()

# Options for the library's own objects only.
add_library(basesvc_library_flags INTERFACE)
# The library's code throws nothing and catches nothing, so it is built
# without exceptions: no personality routine, no unwinder calls, nothing of
# the C++ runtime's exception support. Unwind tables stay on every target,
# though: an application's exception thrown from a comparator or a walk
# callback unwinds through the library's frames to the application's catch,
# and so does a thread cancelled in one of the library's waits, on its way
# to the destructors above the call. x86-64 keeps them by default, but ARM's
# exception ABI drops them with -fno-exceptions, hence -funwind-tables.
# Applications, the C++ layer and the tests keep exceptions.
target_compile_options(basesvc_library_flags INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions> -funwind-tables)
# ARMv5 cannot load an unaligned word (it loads a rotated one), so no code in
# the library may reach data through a pointer cast to a type of stricter
# alignment: unaligned data is read with memcpy. GCC's strict form warns on
# every target, not only where the host itself would fault, and for C++
# casts too; clang's warns on C-style casts only, so the gcc builds are the
# ones that hold the line.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(basesvc_library_flags INTERFACE -Wcast-align=strict)
else()
  target_compile_options(basesvc_library_flags INTERFACE -Wcast-align)
endif()
# The hot paths are small (a mutex wrapper around one pthread call), so a PLT
# stub per call into libc is a large part of their cost: on x86-64, -fno-plt
# makes those calls go through the GOT directly. GCC has no such call sequence
# for 32-bit ARM (it accepts the option and still calls through the PLT), so
# it is passed only where it takes effect. Calls between our own exported
# functions stay interposable either way, as applications may rely on (an
# application that defines its own bs_trace sees the library's diagnostics).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  target_compile_options(basesvc_library_flags INTERFACE -fno-plt)
endif()
