# Checks the exported interface three ways; any difference fails the test:
#  1. the dynamic symbols that LIBRARY defines are exactly the union of the
#     lists in EXPECTED_DIR (one symbol a line, '#' starts a comment);
#  2. every strong definition with default visibility in STATIC_LIBRARY (made
#     of the same objects) is exported, so the version script cannot drop a
#     BS_API function, whatever its linkage and overloads;
#  3. every BS_API function, variable and public member of a BS_API class
#     declared in HEADER has an exported symbol, so a declaration nobody
#     defines cannot pass either.

# The defined dynamic symbols of LIBRARY into out_var: mangled, or demangled
# with DEMANGLE.
function(read_exported out_var)
  cmake_parse_arguments(arg "DEMANGLE" "" "" ${ARGN})
  set(demangle_flag "")
  if(arg_DEMANGLE)
    set(demangle_flag --demangle)
  endif()
  execute_process(
    COMMAND ${NM} -D --defined-only --format=posix ${demangle_flag} ${LIBRARY}
    OUTPUT_VARIABLE nm_out
    RESULT_VARIABLE nm_rc)
  if(NOT nm_rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" nm_lines "${nm_out}")
  set(symbols "")
  foreach(line ${nm_lines})
    # Demangled names hold blanks; the type letter and the value end the line.
    # Version definition nodes (type A) are not symbols of ours.
    if(line MATCHES "^(.+) ([B-Zb-z]) [0-9a-f]+( [0-9a-f]+)?$")
      list(APPEND symbols "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES symbols)
  set(${out_var} "${symbols}" PARENT_SCOPE)
endfunction()

# Strong, defined, default-visibility functions and objects of the archive.
function(read_interface_definitions out_var)
  execute_process(
    COMMAND ${READELF} -sW ${STATIC_LIBRARY}
    OUTPUT_VARIABLE readelf_out
    RESULT_VARIABLE readelf_rc)
  if(NOT readelf_rc EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${STATIC_LIBRARY}")
  endif()
  string(REPLACE "\n" ";" readelf_lines "${readelf_out}")
  set(symbols "")
  foreach(line ${readelf_lines})
    if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9a-fx]+ (FUNC|OBJECT) +GLOBAL +DEFAULT +[0-9]+ ([^ ]+)$")
      list(APPEND symbols "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES symbols)
  set(${out_var} "${symbols}" PARENT_SCOPE)
endfunction()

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

# Reports every difference before the test fails, not only the first.
set(differences 0)
function(fail_if_any title)
  if(ARGN)
    string(REPLACE ";" "\n  " text "${ARGN}")
    message(SEND_ERROR "${title}:\n  ${text}")
    math(EXPR count "${differences} + 1")
    set(differences ${count} PARENT_SCOPE)
  endif()
endfunction()

# 1. The library against the lists.
read_exported(actual)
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
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
set(unlisted ${actual})
list(REMOVE_ITEM unlisted ${expected})
fail_if_any("listed but not exported" ${missing})
fail_if_any("exported but not listed" ${unlisted})

# 2. The objects' interface definitions against the library.
read_interface_definitions(defined)
set(dropped ${defined})
list(REMOVE_ITEM dropped ${actual})
fail_if_any("defined with default visibility but not exported (version script?)" ${dropped})

# 3. The header's declarations against the library. A demangled symbol
# "A::f(int)" stands for the name "A::f".
read_exported(demangled DEMANGLE)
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
