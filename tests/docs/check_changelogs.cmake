# SPDX-License-Identifier: MIT
# CHANGELOG.md and debian/changelog tell one history: the same versions, the
# newest being the tree's (project() in CMakeLists.txt), each released one
# with the same date in both, and the newest marked unreleased in both
# ("unreleased" in CHANGELOG.md, distribution UNRELEASED in
# debian/changelog) or in neither. Run with -DSOURCE_DIR=<checkout>.
file(READ ${SOURCE_DIR}/CMakeLists.txt top)
string(REGEX MATCH "project\\(basesvc VERSION ([0-9.]+)" _ "${top}")
set(tree_version ${CMAKE_MATCH_1})

file(STRINGS ${SOURCE_DIR}/CHANGELOG.md headings REGEX "^## ")
set(changelog "")
foreach(heading IN LISTS headings)
  if(NOT heading MATCHES "^## ([0-9.]+) - (unreleased|[0-9]+-[0-9]+-[0-9]+)$")
    message(FATAL_ERROR "CHANGELOG.md: a version heading reads \"## X.Y.Z - unreleased\" or \"## X.Y.Z - YYYY-MM-DD\": ${heading}")
  endif()
  list(APPEND changelog "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
endforeach()

# Each entry: its first line names version and distribution, its last line
# (" -- maintainer  date") the date.
file(STRINGS ${SOURCE_DIR}/debian/changelog lines REGEX "^(basesvc \\(| -- )")
set(debian "")
foreach(line IN LISTS lines)
  if(line MATCHES "^basesvc \\(([0-9.]+)\\) ([A-Za-z-]+);")
    set(version ${CMAKE_MATCH_1})
    set(distribution ${CMAKE_MATCH_2})
  elseif(line MATCHES "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    if(distribution STREQUAL "UNRELEASED")
      list(APPEND debian "${version} unreleased")
    else()
      set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
      list(FIND months ${CMAKE_MATCH_2} month)
      math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
      string(LENGTH "${month}" digits)
      if(digits EQUAL 1)
        set(month "0${month}")
      endif()
      set(day ${CMAKE_MATCH_1})
      string(LENGTH "${day}" digits)
      if(digits EQUAL 1)
        set(day "0${day}")
      endif()
      list(APPEND debian "${version} ${CMAKE_MATCH_3}-${month}-${day}")
    endif()
  endif()
endforeach()

if(NOT changelog STREQUAL debian)
  string(REPLACE ";" "\n  " changelog "${changelog}")
  string(REPLACE ";" "\n  " debian "${debian}")
  message(FATAL_ERROR "the change logs disagree:\nCHANGELOG.md:\n  ${changelog}\ndebian/changelog:\n  ${debian}")
endif()
list(GET changelog 0 newest)
if(NOT newest MATCHES "^${tree_version} ")
  message(FATAL_ERROR "the newest change log entry is ${newest}, the tree's version ${tree_version}")
endif()
message(STATUS "both change logs: ${changelog}")
