# SPDX-License-Identifier: MIT
# Installs the library from BUILD_DIR into WORK_DIR/prefix, builds the C
# program of static_c/ against the installed tree with -DLINK_WITH=MODE,
# -DLINKAGE and -DLANGUAGES, runs it (through EMULATOR when cross-built) and
# checks that the version it prints from the header is EXPECTED_VERSION, the
# project's version. Then it reads the program's dynamic section with
# READELF: the static library must add no shared library to it, so a static
# program needs none at all and a dynamic one needs the C library alone (and
# the threads library where ALLOW_LIBPTHREAD says glibc keeps it apart).
#
# Variables: BUILD_DIR, WORK_DIR, MODE, LINKAGE, LANGUAGES, EXPECTED_VERSION,
# GENERATOR, LIBDIR (the library directory under the prefix), READELF,
# ALLOW_LIBPTHREAD, and C_COMPILER and CXX_COMPILER, or TOOLCHAIN_FILE;
# EMULATOR is a ;-list, empty on the host.
cmake_minimum_required(VERSION 3.20)

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(project_build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})

run_step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/./prefix/)

# The module names the prefix normalised, whatever the spelling it was
# installed with, and every other path below it without a detour through "..".
file(STRINGS ${prefix}/${LIBDIR}/pkgconfig/basesvc.pc pc_paths REGEX "^(prefix|libdir|includedir)=")
set(expected_pc_paths "prefix=${prefix}" "libdir=\${prefix}/${LIBDIR}" "includedir=\${prefix}/include")
if(NOT pc_paths STREQUAL expected_pc_paths)
  message(FATAL_ERROR "basesvc.pc has '${pc_paths}', expected '${expected_pc_paths}'")
endif()

set(configure_args -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release -DLINK_WITH=${MODE} -DLINKAGE=${LINKAGE}
  "-DLANGUAGES=${LANGUAGES}" -DEXPECTED_VERSION=${EXPECTED_VERSION} -Dbasesvc_DIR=${prefix}/${LIBDIR}/cmake/basesvc)
if(TOOLCHAIN_FILE)
  list(APPEND configure_args --toolchain ${TOOLCHAIN_FILE})
else()
  list(APPEND configure_args -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()
# Only the installed module: nothing of the machine's own pkg-config path.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
run_step("configure (${MODE})" ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/static_c -B ${project_build}
  ${configure_args})
run_step("build (${MODE})" ${CMAKE_COMMAND} --build ${project_build})

run_step("run (${MODE})" ${EMULATOR} ${project_build}/static_c)
string(STRIP "${step_output}" printed)
if(NOT printed STREQUAL "${EXPECTED_VERSION} ${EXPECTED_VERSION}")
  message(FATAL_ERROR "The header says '${printed}' (string, then numbers), the project is ${EXPECTED_VERSION}")
endif()
set(what "${LINKAGE} C program of a ${LANGUAGES} project through ${MODE}")
if(LINKAGE STREQUAL "dynamic")
  run_step("the dependencies of the ${what}" ${CMAKE_COMMAND} -DREADELF=${READELF}
    -DLIBRARY=${project_build}/static_c -DALLOW_LIBPTHREAD=${ALLOW_LIBPTHREAD}
    -P ${CMAKE_CURRENT_LIST_DIR}/../abi/check_runtime_deps.cmake)
else()
  run_step("readelf" ${READELF} --dynamic --wide ${project_build}/static_c)
  if(step_output MATCHES "NEEDED")
    message(FATAL_ERROR "The ${what} needs shared libraries:\n${step_output}")
  endif()
endif()
message(STATUS "${what}: linked, ran, version ${EXPECTED_VERSION}, no shared library added")
