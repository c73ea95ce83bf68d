# Compares the dynamic symbols that LIBRARY defines with the union of the
# lists in EXPECTED_DIR (one symbol a line, '#' starts a comment). Any symbol
# missing from the library or exported without being listed fails the test.
execute_process(
  COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
  OUTPUT_VARIABLE nm_out
  RESULT_VARIABLE nm_rc)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

string(REPLACE "\n" ";" nm_lines "${nm_out}")
set(actual "")
foreach(line ${nm_lines})
  if(line MATCHES "^([^ ]+) ([A-Za-z]) ")
    set(symbol ${CMAKE_MATCH_1})
    # Version definition nodes are not symbols of ours.
    if(NOT CMAKE_MATCH_2 STREQUAL "A")
      list(APPEND actual ${symbol})
    endif()
  endif()
endforeach()

file(GLOB lists ${EXPECTED_DIR}/*.txt)
set(expected "")
foreach(list_file ${lists})
  file(STRINGS ${list_file} entries)
  foreach(entry ${entries})
    string(STRIP "${entry}" entry)
    if(entry AND NOT entry MATCHES "^#")
      list(APPEND expected ${entry})
    endif()
  endforeach()
endforeach()

list(REMOVE_DUPLICATES actual)
list(SORT actual)
list(SORT expected)
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
set(unlisted ${actual})
list(REMOVE_ITEM unlisted ${expected})

if(missing OR unlisted)
  string(REPLACE ";" "\n  " missing_text "${missing}")
  string(REPLACE ";" "\n  " unlisted_text "${unlisted}")
  message(FATAL_ERROR "exported symbols differ from the list\nmissing:\n  ${missing_text}\nexported but not listed:\n  ${unlisted_text}")
endif()
list(LENGTH actual count)
message(STATUS "${count} exported symbols match the list")
