# SPDX-License-Identifier: MIT
# Fails unless LIBRARY shows every mark of a hardened build:
#  - a GNU_RELRO segment (relocated data read-only after start-up);
#  - immediate binding (BIND_NOW, or NOW in the flags), so the GOT is in
#    that read-only part too;
#  - an import of __stack_chk_fail (functions carry stack canaries);
#  - with FORTIFIED set (optimised builds), an import of at least one checked
#    __*_chk function of the C library (_FORTIFY_SOURCE took effect).
# Every missing mark is reported on one line after "not hardened:".
cmake_minimum_required(VERSION 3.20)
foreach(input READELF LIBRARY)
  if(NOT ${input})
    message(FATAL_ERROR "check_hardening.cmake needs -D${input}=...")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/interface_checks.cmake)

function(read_elf out_var)
  execute_process(COMMAND ${READELF} ${ARGN} --wide ${LIBRARY} OUTPUT_VARIABLE output RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} ${ARGN} failed on ${LIBRARY}")
  endif()
  set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

read_elf(segments --program-headers)
read_elf(dynamic --dynamic)

set(missing "")
if(NOT segments MATCHES "\n *GNU_RELRO ")
  list(APPEND missing "no GNU_RELRO segment")
endif()
if(NOT dynamic MATCHES "\\(BIND_NOW\\)|\\(FLAGS\\)[^\n]*BIND_NOW|\\(FLAGS_1\\)[^\n]*[ :]NOW")
  list(APPEND missing "no immediate binding")
endif()
# An undefined symbol: section index UND, then the name, maybe versioned
# (name@VERSION, and the version's index in parentheses).
collect_matches(imported " UND (__[a-z0-9_]+)(@[^ ]*)?( \\([0-9]+\\))?$" 1 ${READELF} --dyn-syms --wide ${LIBRARY})
if(NOT "__stack_chk_fail" IN_LIST imported)
  list(APPEND missing "no import of __stack_chk_fail")
endif()
set(checked ${imported})
list(FILTER checked INCLUDE REGEX "^__[a-z0-9_]+_chk$")
list(REMOVE_ITEM checked __stack_chk)
if(FORTIFIED AND NOT checked)
  list(APPEND missing "no import of a checked __*_chk function")
endif()

if(missing)
  string(REPLACE ";" "; " missing_text "${missing}")
  # Indented, the line is printed as it is, not wrapped.
  message(FATAL_ERROR "${LIBRARY} not hardened:\n  ${missing_text}")
endif()
string(REPLACE ";" " " checked_text "${checked}")
if(NOT checked)
  set(checked_text "none")
endif()
message(STATUS "${LIBRARY}: GNU_RELRO, immediate binding, stack protector; checked imports: ${checked_text}")
