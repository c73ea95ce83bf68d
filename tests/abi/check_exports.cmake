# SPDX-License-Identifier: MIT
# Checks the exported interface three ways; any difference fails the test:
#  1. the dynamic symbols that LIBRARY defines are exactly the union of the
#     lists in EXPECTED_DIR (one symbol a line, '#' starts a comment);
#  2. every strong definition with default visibility in STATIC_LIBRARY (made
#     of the same objects) is exported, so the version script cannot drop a
#     BS_API function, whatever its linkage and overloads;
#  3. every BS_API function, variable and public member of a BS_API class
#     declared in HEADER has an exported symbol, so a declaration nobody
#     defines cannot pass either.

foreach(input NM READELF LIBRARY STATIC_LIBRARY HEADER EXPECTED_DIR)
  if(NOT ${input})
    message(FATAL_ERROR "check_exports.cmake needs -D${input}=...")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/interface_checks.cmake)

# A line of nm's posix format. Demangled names hold blanks, so the type letter
# and the value end the line; version definition nodes (type A) are not
# symbols of ours.
set(nm_symbol "^(.+) ([B-Zb-z]) [0-9a-f]+( [0-9a-f]+)?$")
# A line of readelf -s for a strong, defined, default-visibility function or
# object.
set(interface_definition "^ *[0-9]+: [0-9a-f]+ +[0-9a-fx]+ (FUNC|OBJECT) +GLOBAL +DEFAULT +[0-9]+ ([^ ]+)$")

# The names HEADER declares with BS_API: "name" for functions and variables,
# "Class::member" for the public member functions of a BS_API class.
function(read_declared_names out_var)
  file(READ ${HEADER} text)
  # Semicolons would split the lines as list elements; array bounds are no
  # part of a name.
  string(REPLACE ";" "" text "${text}")
  string(REGEX REPLACE "\\[[A-Za-z0-9_ ]*\\]" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(names "")
  set(class "")
  set(in_public FALSE)
  set(identifier "[A-Za-z_][A-Za-z0-9_]*")
  foreach(line ${lines})
    string(REGEX REPLACE "/[*/].*$" "" line "${line}")
    if(line MATCHES "^class BS_API (${identifier})")
      set(class ${CMAKE_MATCH_1})
      set(in_public FALSE)
    elseif(class AND line MATCHES "^}")
      set(class "")
    elseif(class AND line MATCHES "^(public|private|protected):")
      set(in_public FALSE)
      if("${CMAKE_MATCH_1}" STREQUAL "public")
        set(in_public TRUE)
      endif()
    elseif(class)
      # A member declaration starts in the class's first column of code;
      # deleted members have no symbol.
      if(in_public AND line MATCHES "^    [~A-Za-z]" AND NOT line MATCHES "= *delete")
        if(line MATCHES "^    (virtual |explicit )?([^(]*[ *&])?(~?${identifier})\\(")
          list(APPEND names "${class}::${CMAKE_MATCH_3}")
        endif()
      endif()
    elseif(line MATCHES "^BS_API [^(]*[ *](${identifier})\\(")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "^BS_API extern .*[ *](${identifier}) *$")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()


# 1. The library against the lists.
collect_matches(actual "${nm_symbol}" 1 ${NM} -D --defined-only --format=posix ${LIBRARY})
read_export_list(${EXPECTED_DIR} expected)
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
set(unlisted ${actual})
list(REMOVE_ITEM unlisted ${expected})
fail_if_any("listed but not exported" ${missing})
fail_if_any("exported but not listed" ${unlisted})

# 2. The objects' interface definitions against the library.
collect_matches(defined "${interface_definition}" 2 ${READELF} -sW ${STATIC_LIBRARY})
set(dropped ${defined})
list(REMOVE_ITEM dropped ${actual})
fail_if_any("defined with default visibility but not exported (version script?)" ${dropped})

# 3. The header's declarations against the library. A demangled symbol
# "A::f(int)" stands for the name "A::f".
collect_matches(demangled "${nm_symbol}" 1 ${NM} -D --defined-only --format=posix --demangle ${LIBRARY})
set(exported_names "")
foreach(symbol ${demangled})
  string(REGEX REPLACE "\\(.*$" "" name "${symbol}")
  list(APPEND exported_names "${name}")
endforeach()
read_declared_names(declared)
set(undefined ${declared})
list(REMOVE_ITEM undefined ${exported_names})
fail_if_any("declared with BS_API in ${HEADER} but not exported" ${undefined})

if(differences GREATER 0)
  message(FATAL_ERROR "the exported interface differs in ${differences} ways")
endif()
list(LENGTH actual count)
list(LENGTH declared declared_count)
message(STATUS "${count} exported symbols match the list; the ${declared_count} declared names are all exported")
