# SPDX-License-Identifier: MIT
# Fails when LIBRARY needs a symbol version above FLOOR, a list of the newest
# versions allowed, one per family (GLIBC_2.31;GLIBCXX_3.4.28: nothing from
# glibc after 2.31, nothing from libstdc++ after GCC 10's). The dynamic
# loader of an older system refuses a library that names a version it does
# not define, so this is what decides where the library loads. Families the
# floor does not name are not limited.
execute_process(
  COMMAND ${READELF} --version-info --wide ${LIBRARY}
  OUTPUT_VARIABLE readelf_out
  RESULT_VARIABLE readelf_rc)
if(NOT readelf_rc EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${LIBRARY}")
endif()

# Only the needed versions count, not the ones the library defines.
string(FIND "${readelf_out}" "Version needs section" needs_at)
if(needs_at EQUAL -1)
  message(FATAL_ERROR "${LIBRARY} has no version needs: not a dynamically linked library?")
endif()
string(SUBSTRING "${readelf_out}" ${needs_at} -1 needs)
string(REGEX MATCHALL "Name: [A-Za-z_]+_[0-9][0-9.]*" needed "${needs}")

set(excess "")
set(checked 0)
foreach(entry ${needed})
  string(REGEX REPLACE "^Name: ([A-Za-z_]+)_([0-9.]+)$" "\\1;\\2" parts "${entry}")
  list(GET parts 0 family)
  list(GET parts 1 version)
  foreach(limit ${FLOOR})
    string(REGEX REPLACE "^([A-Za-z_]+)_([0-9.]+)$" "\\1;\\2" limit_parts "${limit}")
    list(GET limit_parts 0 limit_family)
    list(GET limit_parts 1 limit_version)
    if(family STREQUAL limit_family)
      math(EXPR checked "${checked} + 1")
      if(version VERSION_GREATER limit_version)
        list(APPEND excess "${family}_${version} (floor ${limit})")
      endif()
    endif()
  endforeach()
endforeach()

if(excess)
  string(REPLACE ";" "\n  " excess_text "${excess}")
  message(FATAL_ERROR "${LIBRARY} needs versions above the floor:\n  ${excess_text}")
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} needs no version of the families in the floor ${FLOOR}")
endif()
message(STATUS "${checked} needed versions are within the floor ${FLOOR}")
