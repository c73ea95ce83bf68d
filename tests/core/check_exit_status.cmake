# SPDX-License-Identifier: MIT
# basesvc-config-check's exit status: 0 for a file with nothing to say, 1
# for one with findings, 2 for a file that cannot be read and for a FIFO,
# which the loader refuses too. Run with -DCHECKER=<program> -DWORK=<dir>
# and, for a cross build, -DEMULATOR=<emulator command>.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/clean.ini "# settings\nperiod_ms=20\n")
file(WRITE ${WORK}/findings.ini "period_ms = 20\n")
execute_process(COMMAND mkfifo ${WORK}/fifo.ini RESULT_VARIABLE fifo_made)

function(expect_status file expected)
  execute_process(COMMAND ${EMULATOR} ${CHECKER} ${file} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT 60)
  if(NOT status STREQUAL "${expected}")
    message(FATAL_ERROR "${file}: exit status ${status}, expected ${expected}\n${out}${err}")
  endif()
endfunction()

expect_status(${WORK}/clean.ini 0)
expect_status(${WORK}/findings.ini 1)
expect_status(${WORK}/absent.ini 2)
expect_status(${WORK} 2)
if(fifo_made EQUAL 0)
  expect_status(${WORK}/fifo.ini 2)
endif()
