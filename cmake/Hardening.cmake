# SPDX-License-Identifier: MIT
# Every build of the library is hardened unless BASESVC_HARDENING is turned
# off: stack canaries in functions with arrays or address-taken locals,
# checked variants of the C library's string and memory functions where the
# buffer sizes are known (optimised builds: the checks need the optimiser's
# object sizes, and glibc warns without it), stack clash protection where the
# compiler has it for the target, and a link with the relocations read-only
# after start-up and every symbol bound at load, so no writable GOT is left.
# basesvc_hardening carries all of it; the library's objects and its shared
# link take it.
option(BASESVC_HARDENING
  "Harden the library: stack protector, _FORTIFY_SOURCE=2, stack clash protection, -z relro -z now" ON)

add_library(basesvc_hardening INTERFACE)
# Whether the library's calls to the C library's string and memory functions
# are to be the checked ones; the suite's hardening check expects them then.
set(BASESVC_FORTIFIED OFF)
if(NOT BASESVC_HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)
target_compile_options(basesvc_hardening INTERFACE -fstack-protector-strong)

# clang has no stack clash protection for 32-bit ARM and only warns that the
# option is unused there, so it is probed with warnings as errors. GCC has it
# for every target built here (on ARM each function that calls another
# probes the stack below it once).
set(CMAKE_REQUIRED_FLAGS -Werror)
check_cxx_compiler_flag(-fstack-clash-protection BASESVC_HAS_STACK_CLASH_PROTECTION)
unset(CMAKE_REQUIRED_FLAGS)
if(BASESVC_HAS_STACK_CLASH_PROTECTION)
  target_compile_options(basesvc_hardening INTERFACE -fstack-clash-protection)
endif()

# A sanitizer checks the same accesses more closely, and the checked
# variants would hide the calls from its interceptors. Flags that already
# choose a level (Debian's build passes its own) are left to do so: a second,
# different definition would be an error under -Werror.
string(TOUPPER "${CMAKE_BUILD_TYPE}" BASESVC_BUILD_TYPE_UPPER)
set(BASESVC_GIVEN_FLAGS "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${BASESVC_BUILD_TYPE_UPPER}}")
if(BASESVC_GIVEN_FLAGS MATCHES "-D_FORTIFY_SOURCE=[1-9]")
  set(BASESVC_FORTIFIED ON)
elseif(NOT BASESVC_SANITIZED AND NOT BASESVC_GIVEN_FLAGS MATCHES "_FORTIFY_SOURCE")
  set(BASESVC_FORTIFIED $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  target_compile_definitions(basesvc_hardening INTERFACE $<${BASESVC_FORTIFIED}:_FORTIFY_SOURCE=2>)
endif()

target_link_options(basesvc_hardening INTERFACE LINKER:-z,relro LINKER:-z,now)
