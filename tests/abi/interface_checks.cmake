# SPDX-License-Identifier: MIT
# Included by the interface checks.
#
#   collect_matches(OUT PATTERN GROUP COMMAND...)
#                                runs COMMAND and collects, without
#                                duplicates, capture GROUP of PATTERN from
#                                each line of its output that matches
#   read_export_list(DIR OUT)    the symbols of DIR/*.txt, one a line, '#'
#                                starting a comment
#   fail_if_any(TITLE ITEM...)   an error naming the items, if there are any:
#                                a check reports every difference it finds
#                                before the test fails, not only the first
#   ${differences}               how many calls found some
function(collect_matches out_var pattern group)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}")
  endif()
  string(REPLACE "\n" ";" lines "${output}")
  set(found "")
  foreach(line ${lines})
    if(line MATCHES "${pattern}")
      list(APPEND found "${CMAKE_MATCH_${group}}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

function(read_export_list dir out_var)
  file(GLOB lists ${dir}/*.txt)
  set(symbols "")
  foreach(list_file ${lists})
    file(STRINGS ${list_file} entries)
    foreach(entry ${entries})
      string(STRIP "${entry}" entry)
      if(entry AND NOT entry MATCHES "^#")
        list(APPEND symbols ${entry})
      endif()
    endforeach()
  endforeach()
  set(${out_var} "${symbols}" PARENT_SCOPE)
endfunction()

set(differences 0)
function(fail_if_any title)
  if(ARGN)
    string(REPLACE ";" "\n  " text "${ARGN}")
    message(SEND_ERROR "${title}:\n  ${text}")
    math(EXPR count "${differences} + 1")
    set(differences ${count} PARENT_SCOPE)
  endif()
endfunction()
