# SPDX-License-Identifier: MIT
# The header's format and nonnull attributes turn wrong calls into compiler
# warnings: with -Wall -Wformat=2 -Werror, attributes/calls.cpp compiles
# cleanly as it is ("right") and fails once per wrong call, with the warning
# that names the fault. Configures attributes/ as a project of its own, with
# the suite's compiler (C_COMPILER/CXX_COMPILER) or toolchain file
# (TOOLCHAIN_FILE), in WORK_DIR; HEADER_DIR holds basesvc.h.
cmake_minimum_required(VERSION 3.20)

foreach(input WORK_DIR HEADER_DIR GENERATOR)
  if(NOT ${input})
    message(FATAL_ERROR "check_attributes.cmake needs -D${input}=...")
  endif()
endforeach()

# case name, then the warning it must raise ("none": it must compile).
set(cases
  right none
  trace_argument_type format
  trace_missing_argument format
  trace_to_file_argument_type format
  trace_variable_format format-security
  null_thread_param nonnull
  null_event_variable nonnull
  null_group_name nonnull
  null_wait_output nonnull
  null_c_group_name nonnull
  null_c_group_variable nonnull
  null_c_wait_output nonnull
  null_path_buffer nonnull
  null_mutex_output nonnull
  null_event_output nonnull
  null_thread_output nonnull
  null_thread_id_output nonnull
  null_event_set_variable nonnull
  null_event_destroy_variable nonnull)

set(names "")
set(index 0)
list(LENGTH cases length)
while(index LESS length)
  list(GET cases ${index} name)
  list(APPEND names ${name})
  math(EXPR index "${index} + 2")
endwhile()

file(REMOVE_RECURSE ${WORK_DIR})
# The names travel as one argument, so not as a ;-list.
string(REPLACE ";" "," names "${names}")
set(configure_args -G ${GENERATOR} -DHEADER_DIR=${HEADER_DIR} -DCASES=${names})
if(TOOLCHAIN_FILE)
  list(APPEND configure_args --toolchain ${TOOLCHAIN_FILE})
else()
  list(APPEND configure_args -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/attributes -B ${WORK_DIR} ${configure_args}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configure failed:\n${out}\n${err}")
endif()

set(failures "")
set(index 0)
while(index LESS length)
  list(GET cases ${index} name)
  math(EXPR index "${index} + 1")
  list(GET cases ${index} warning)
  math(EXPR index "${index} + 1")
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} --target ${name}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(log "${out}${err}")
  if(warning STREQUAL "none")
    if(NOT status EQUAL 0)
      list(APPEND failures "${name}: the right calls do not compile cleanly:\n${log}")
    endif()
  elseif(status EQUAL 0)
    list(APPEND failures "${name}: compiled without the -W${warning} warning")
  # gcc names the warning [-Werror=format=], clang [-Werror,-Wformat], or
  # one of its parts, such as [-Werror,-Wformat-insufficient-args].
  elseif(NOT log MATCHES "\\[-Werror[=,](-W)?${warning}[]=-]")
    list(APPEND failures "${name}: failed, but not with -W${warning}:\n${log}")
  else()
    message(STATUS "${name}: -W${warning}")
  endif()
endwhile()
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "every wrong call warns, the right ones do not")
