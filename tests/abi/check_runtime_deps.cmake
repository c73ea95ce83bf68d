# SPDX-License-Identifier: MIT
# Fails when LIBRARY names a shared library other than the C library and
# the dynamic loader in its DT_NEEDED entries, so that a C application
# carries nothing else for it (no C++ runtime, no libgcc_s). Where glibc is
# older than 2.34 the threads library is still a library of its own: set
# ALLOW_LIBPTHREAD there.
cmake_minimum_required(VERSION 3.20)
foreach(input READELF LIBRARY)
  if(NOT ${input})
    message(FATAL_ERROR "check_runtime_deps.cmake needs -D${input}=...")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/interface_checks.cmake)
collect_matches(needed "\\(NEEDED\\).*\\[([^]]+)\\]" 1 ${READELF} --dynamic --wide ${LIBRARY})

set(allowed "^libc\\.so\\.6$" "^ld-linux[-a-z0-9_]*\\.so\\.[0-9]+$")
if(ALLOW_LIBPTHREAD)
  list(APPEND allowed "^libpthread\\.so\\.0$")
endif()

set(unexpected "")
foreach(name ${needed})
  set(matched FALSE)
  foreach(pattern ${allowed})
    if(name MATCHES "${pattern}")
      set(matched TRUE)
    endif()
  endforeach()
  if(NOT matched)
    list(APPEND unexpected ${name})
  endif()
endforeach()

string(REPLACE ";" " " needed_text "${needed}")
if(NOT "libc.so.6" IN_LIST needed)
  message(FATAL_ERROR "${LIBRARY} does not name libc.so.6 (needs: ${needed_text}): is it a dynamic library?")
endif()
if(unexpected)
  string(REPLACE ";" " " unexpected_text "${unexpected}")
  message(FATAL_ERROR "${LIBRARY} needs more than the C library: ${unexpected_text} (needs: ${needed_text})")
endif()
message(STATUS "${LIBRARY} needs ${needed_text}")
