# SPDX-License-Identifier: MIT
# The figures the building guide states about builds are the ones the
# builds are held to: the symbol-version floor of the armhf-compat library is
# the floor its preset hands abi.version_floor, which checks the fresh build.
# (The stripped sizes are checked by scripts/ci/readme-cross.sh against the
# builds its commands make, the C library version the armhf package needs by
# scripts/package.sh.) Run with -DSOURCE_DIR=<checkout>.
file(READ ${SOURCE_DIR}/CMakePresets.json presets)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
set(floor "")
foreach(index RANGE ${last})
  string(JSON name GET "${presets}" configurePresets ${index} name)
  if(name STREQUAL "armhf-compat")
    string(JSON floor GET "${presets}" configurePresets ${index} cacheVariables BASESVC_VERSION_FLOOR)
  endif()
endforeach()
if(NOT floor)
  message(FATAL_ERROR "the armhf-compat preset sets no BASESVC_VERSION_FLOOR")
endif()

file(READ ${SOURCE_DIR}/docs/building.md guide)
string(REGEX REPLACE "[ \n]+" " " guide "${guide}")
set(stated "")
if(guide MATCHES "needs no symbol version above `(GLIBC_[0-9.]+)`")
  list(APPEND stated ${CMAKE_MATCH_1})
endif()
if(guide MATCHES "fails above that floor \\(`(GLIBCXX_[0-9.]+)` and `(CXXABI_[0-9.]+)`")
  list(APPEND stated ${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endif()
if(NOT stated STREQUAL floor)
  message(FATAL_ERROR "docs/building.md states the floor \"${stated}\", the armhf-compat preset holds the build to \"${floor}\"")
endif()
message(STATUS "docs/building.md states the floor the build is held to: ${floor}")
