# Checks one manual page: it renders with every groff warning on and
# without any, and it has the shape all the project's pages share: the
# header line
#   .TH NAME 1 "MONTH" "TAVRO tools VERSION" "User Commands"
# with NAME the page's name in capitals (and the same version wherever the
# page quotes a --version line), a NAME line that mentions TAVRO
# (so `man -k tavro` finds every page), the sections every page has, a SEE
# ALSO that names every other page, and no doubled full stop in the text.
# -mandoc takes pages in either the man or the mdoc macros.
# Run by CTest with GROFF, LEXGROG (may be empty), PAGE, PAGES (all the
# pages), VERSION and MONTH.
cmake_minimum_required(VERSION 3.25)
if(NOT GROFF)
  message(FATAL_ERROR "groff is needed to check ${PAGE} (Debian: groff-base)")
endif()
execute_process(COMMAND ${GROFF} -mandoc -ww -z ${PAGE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "groff -mandoc -ww -z ${PAGE} (${rc}):\n${out}${err}")
endif()

set(faults)
get_filename_component(name ${PAGE} NAME)
string(REGEX REPLACE "\\.1$" "" name "${name}")
string(TOUPPER "${name}" title)
file(READ ${PAGE} source)
# Names such as tavro-mkkey are written with groff's minus sign, \-.
string(REPLACE "\\-" "-" source "${source}")

set(header ".TH ${title} 1 \"${MONTH}\" \"TAVRO tools ${VERSION}\" \"User Commands\"")
if(NOT source MATCHES "^(\\.\\\\\"[^\n]*\n)*([^\n]*)\n")
  list(APPEND faults "no first line")
elseif(NOT CMAKE_MATCH_2 STREQUAL header)
  list(APPEND faults "the header line is\n  ${CMAKE_MATCH_2}\nnot\n  ${header}")
endif()

# The --version line the page quotes is this version too.
string(REGEX MATCHALL "\\(TAVRO tools\\) [0-9][0-9.]*" quoted "${source}")
foreach(line ${quoted})
  if(NOT line STREQUAL "(TAVRO tools) ${VERSION}")
    list(APPEND faults "the page quotes '${line}', not '(TAVRO tools) ${VERSION}'")
  endif()
endforeach()

foreach(section NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO")
  if(NOT source MATCHES "\n\\.SH \"?${section}\"?\n")
    list(APPEND faults "no section ${section}")
  endif()
endforeach()

# The NAME line as man-db's index reads it (lexgrog is the parser mandb
# uses); without lexgrog, the line after .SH NAME.
if(LEXGROG)
  execute_process(COMMAND ${LEXGROG} ${PAGE} RESULT_VARIABLE rc OUTPUT_VARIABLE whatis)
  if(NOT rc EQUAL 0)
    list(APPEND faults "lexgrog finds no NAME line")
  endif()
elseif(source MATCHES "\n\\.SH \"?NAME\"?\n([^\n]*)\n")
  set(whatis "\"${CMAKE_MATCH_1}\"")
endif()
if(NOT whatis MATCHES "\"${name} \\\\?- [^\n]*TAVRO")
  list(APPEND faults "the NAME line is not '${name} - ...' mentioning TAVRO: ${whatis}")
endif()

if(source MATCHES "\n\\.SH \"?SEE ALSO\"?\n(.*)$")
  string(REGEX REPLACE "\n\\.SH.*" "" see_also "${CMAKE_MATCH_1}")
  foreach(other ${PAGES})
    get_filename_component(other ${other} NAME)
    string(REGEX REPLACE "\\.1$" "" other "${other}")
    if(NOT other STREQUAL name AND NOT see_also MATCHES "(^|\n)\\.BR ${other} \\(1\\)")
      list(APPEND faults "SEE ALSO does not name ${other}(1) as .BR ${other} (1)")
    endif()
  endforeach()
endif()

execute_process(COMMAND ${GROFF} -mandoc -Tutf8 -P-cbou ${PAGE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  list(APPEND faults "groff -Tutf8 failed (${rc}): ${err}")
endif()
string(REGEX MATCHALL "[^\n]*[^.\n]\\.\\.([^.\n][^\n]*)?(\n|$)" doubled "${text}")
if(doubled)
  list(APPEND faults "a doubled full stop:\n${doubled}")
endif()

if(faults)
  list(JOIN faults "\n" faults)
  message(FATAL_ERROR "${PAGE}:\n${faults}")
endif()
