# SPDX-License-Identifier: MIT
# The library's own thread start, service thread and quicksort pivot bind to
# its internal definitions, not to the generic exported names an application
# may define too: LIBRARY may have no dynamic relocation against them (a
# call or an address taken through the exported symbol would need one).
foreach(input READELF LIBRARY)
  if(NOT ${input})
    message(FATAL_ERROR "check_internal_binding.cmake needs -D${input}=...")
  endif()
endforeach()

execute_process(COMMAND ${READELF} -rW ${LIBRARY} OUTPUT_VARIABLE relocations RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "failed: ${READELF} -rW ${LIBRARY}")
endif()
set(bound_internally _Z11thread_funcPv _Z20bs_timer_thread_funcPv _Z12searchCenterPcS_jPFiPKvS1_E)
set(found "")
foreach(symbol ${bound_internally})
  string(REGEX MATCH "[^\n]* ${symbol}[^\n]*" line "${relocations}")
  if(line)
    list(APPEND found "${line}")
  endif()
endforeach()
if(found)
  string(REPLACE ";" "\n" found "${found}")
  message(FATAL_ERROR "The library binds to an exported name an application may define:\n${found}")
endif()
message(STATUS "no relocation against ${bound_internally}")
