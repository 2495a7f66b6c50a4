# The changelog's newest entry must be this release: its version that of
# CMake's project(), its date in the release month, and both its
# maintainer and every other entry's the package's maintainer.
# Run by CTest with CHANGELOG, VERSION, MONTH ("December 2026") and
# MAINTAINER.
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${CHANGELOG} lines)
list(GET lines 0 first)
if(NOT first MATCHES "^tavro-tools \\(([^)]+)\\) [a-z]+; urgency=[a-z]+$")
  message(FATAL_ERROR "the first line of ${CHANGELOG} is no entry's head: ${first}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG} begins with ${CMAKE_MATCH_1}, not ${VERSION}")
endif()

string(REGEX REPLACE "^([A-Za-z]+) ([0-9]+)$" "\\1" month_name "${MONTH}")
string(REGEX REPLACE "^([A-Za-z]+) ([0-9]+)$" "\\2" year "${MONTH}")
string(SUBSTRING "${month_name}" 0 3 month_abbr)
set(signed 0)
foreach(line ${lines})
  if(line MATCHES "^ -- (.*)  [A-Z][a-z][a-z], [ 0-9][0-9] ([A-Z][a-z][a-z]) ([0-9]+) ")
    if(NOT CMAKE_MATCH_1 STREQUAL MAINTAINER)
      message(FATAL_ERROR "${CHANGELOG} is signed by '${CMAKE_MATCH_1}', not '${MAINTAINER}'")
    endif()
    if(signed EQUAL 0 AND NOT "${CMAKE_MATCH_2} ${CMAKE_MATCH_3}" STREQUAL "${month_abbr} ${year}")
      message(FATAL_ERROR "the newest entry of ${CHANGELOG} is dated ${CMAKE_MATCH_2} "
                          "${CMAKE_MATCH_3}, not in ${MONTH}:\n${line}")
    endif()
    math(EXPR signed "${signed} + 1")
  elseif(line MATCHES "^ --")
    message(FATAL_ERROR "a malformed trailer line in ${CHANGELOG}:\n${line}")
  endif()
endforeach()
if(signed EQUAL 0)
  message(FATAL_ERROR "${CHANGELOG} has no trailer line")
endif()
