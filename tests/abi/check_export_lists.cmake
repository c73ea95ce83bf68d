# SPDX-License-Identifier: MIT
# Fails when the three records of the exported interface disagree:
#  - EXPORTS_DIR/*.txt, the symbols the library must export (what abi.exports
#    compares the library with), mangled for C++ linkage;
#  - MAP, the version script, whose global patterns must let every listed
#    symbol through (C++-linkage names by their demangled form in the
#    extern "C++" block), where every pattern must match a listed symbol;
#  - SYMBOLS, the Debian symbols file, which must record exactly the listed
#    symbols, C++-linkage ones as (c++)"demangled name".
# A name added to one of them and forgotten in another shows up here, before
# a package build or an application does.
cmake_minimum_required(VERSION 3.20)

foreach(input CXXFILT EXPORTS_DIR MAP SYMBOLS)
  if(NOT ${input})
    message(FATAL_ERROR "check_export_lists.cmake needs -D${input}=...")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/interface_checks.cmake)

read_export_list(${EXPORTS_DIR} listed)
if(NOT listed)
  message(FATAL_ERROR "no symbols listed in ${EXPORTS_DIR}")
endif()

# Each listed symbol as the other two files name it: plain symbols as they
# are, mangled ones demangled.
execute_process(COMMAND ${CXXFILT} ${listed} OUTPUT_VARIABLE demangled_text RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${CXXFILT} failed")
endif()
string(REGEX REPLACE "\n$" "" demangled_text "${demangled_text}")
string(REPLACE "\n" ";" demangled "${demangled_text}")
set(plain "")
set(cxx "")
foreach(symbol name IN ZIP_LISTS listed demangled)
  if(symbol STREQUAL name)
    list(APPEND plain "${symbol}")
  else()
    list(APPEND cxx "${name}")
  endif()
endforeach()

# The symbols file.
file(STRINGS ${SYMBOLS} symbol_lines)
set(recorded_plain "")
set(recorded_cxx "")
foreach(line ${symbol_lines})
  if(line MATCHES "^ \\(c\\+\\+\\)\"(.*)@Base\" ")
    list(APPEND recorded_cxx "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ ([^ ]+)@Base ")
    list(APPEND recorded_plain "${CMAKE_MATCH_1}")
  endif()
endforeach()

function(difference out_var minuend)
  set(result ${${minuend}})
  if(ARGN AND result)
    list(REMOVE_ITEM result ${ARGN})
  endif()
  set(${out_var} "${result}" PARENT_SCOPE)
endfunction()
difference(unrecorded plain ${recorded_plain})
difference(unrecorded_cxx cxx ${recorded_cxx})
difference(unlisted recorded_plain ${plain})
difference(unlisted_cxx recorded_cxx ${cxx})
fail_if_any("listed in ${EXPORTS_DIR} but not recorded in ${SYMBOLS}" ${unrecorded} ${unrecorded_cxx})
fail_if_any("recorded in ${SYMBOLS} but not listed in ${EXPORTS_DIR}" ${unlisted} ${unlisted_cxx})

# The version script's global patterns, those for plain symbols and those of
# the extern "C++" block, as regular expressions. A quoted pattern is a name
# as it is; an unquoted one is a glob.
file(READ ${MAP} map_text)
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" map_text "${map_text}")
string(REGEX MATCH "global:(.*)local:" global_text "${map_text}")
set(global_text "${CMAKE_MATCH_1}")
string(REGEX MATCH "extern \"C\\+\\+\" *{([^}]*)}" cxx_block "${global_text}")
set(cxx_text "${CMAKE_MATCH_1}")
string(REPLACE "${cxx_block}" "" plain_text "${global_text}")

function(read_patterns out_var text)
  string(REPLACE ";" "\n" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(patterns "")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "^\"(.*)\"$")
      string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" regex "${CMAKE_MATCH_1}")
    else()
      string(REGEX REPLACE "([][+.()^$|\\\\])" "\\\\\\1" regex "${line}")
      string(REPLACE "*" ".*" regex "${regex}")
      string(REPLACE "?" "." regex "${regex}")
    endif()
    list(APPEND patterns "${line}" "^${regex}$")
  endforeach()
  set(${out_var} "${patterns}" PARENT_SCOPE)
endfunction()

# Checks names against patterns (pairs of map text and regex): the names no
# pattern lets through, and the patterns that let no name through.
function(match_patterns names_var patterns_var unmatched_var unused_var)
  set(unmatched "")
  set(used "")
  foreach(name ${${names_var}})
    set(found FALSE)
    set(patterns ${${patterns_var}})
    while(patterns)
      list(POP_FRONT patterns text regex)
      if(name MATCHES "${regex}")
        set(found TRUE)
        list(APPEND used "${text}")
      endif()
    endwhile()
    if(NOT found)
      list(APPEND unmatched "${name}")
    endif()
  endforeach()
  set(unused "")
  set(patterns ${${patterns_var}})
  while(patterns)
    list(POP_FRONT patterns text regex)
    if(NOT text IN_LIST used)
      list(APPEND unused "${text}")
    endif()
  endwhile()
  set(${unmatched_var} "${unmatched}" PARENT_SCOPE)
  set(${unused_var} "${unused}" PARENT_SCOPE)
endfunction()

read_patterns(plain_patterns "${plain_text}")
read_patterns(cxx_patterns "${cxx_text}")
match_patterns(plain plain_patterns plain_unmatched plain_unused)
match_patterns(cxx cxx_patterns cxx_unmatched cxx_unused)
fail_if_any("listed with C linkage but no global pattern of ${MAP} matches" ${plain_unmatched})
fail_if_any("listed with C++ linkage but the extern \"C++\" block of ${MAP} does not match" ${cxx_unmatched})
fail_if_any("patterns of ${MAP} that match no listed symbol" ${plain_unused} ${cxx_unused})

if(differences GREATER 0)
  message(FATAL_ERROR "the export list, the version script and the symbols file differ in ${differences} ways")
endif()
list(LENGTH listed count)
message(STATUS "${count} listed symbols: the version script and the symbols file agree")
