# SPDX-License-Identifier: MIT
# Compiles a file that includes basesvc.hpp as C++14: the compiler must fail
# with exactly one error, the header's own, saying that it needs C++17.
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/include_as_cxx14.cpp "#include <basesvc.hpp>\n")
execute_process(
  COMMAND ${CXX} -std=c++14 -fsyntax-only -I${INCLUDE_DIR} ${WORK_DIR}/include_as_cxx14.cpp
  RESULT_VARIABLE result
  ERROR_VARIABLE diagnostics)
if(result EQUAL 0)
  message(FATAL_ERROR "basesvc.hpp compiled as C++14")
endif()
string(REGEX MATCHALL "error:" errors "${diagnostics}")
list(LENGTH errors error_count)
if(NOT error_count EQUAL 1 OR NOT diagnostics MATCHES "basesvc.hpp needs C\\+\\+17 or later")
  message(FATAL_ERROR "expected the one error that basesvc.hpp needs C++17, got ${error_count}:\n${diagnostics}")
endif()
message(STATUS "C++14: ${diagnostics}")
