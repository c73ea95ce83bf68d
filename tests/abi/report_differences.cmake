# SPDX-License-Identifier: MIT
# Included by the interface checks: each reports every difference it finds
# before the test fails, not only the first.
#
#   fail_if_any(TITLE ITEM...)   an error naming the items, if there are any
#   ${differences}               how many calls found some
set(differences 0)
function(fail_if_any title)
  if(ARGN)
    string(REPLACE ";" "\n  " text "${ARGN}")
    message(SEND_ERROR "${title}:\n  ${text}")
    math(EXPR count "${differences} + 1")
    set(differences ${count} PARENT_SCOPE)
  endif()
endfunction()
