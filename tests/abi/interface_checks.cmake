# SPDX-License-Identifier: MIT
# Included by the interface checks.
#
#   read_export_list(DIR OUT)    the symbols of DIR/*.txt, one a line, '#'
#                                starting a comment
#   fail_if_any(TITLE ITEM...)   an error naming the items, if there are any:
#                                a check reports every difference it finds
#                                before the test fails, not only the first
#   ${differences}               how many calls found some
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
