# Renders one manual page with every groff warning on; any warning fails.
# -mandoc takes pages in either the man or the mdoc macros.
# Run by CTest with GROFF and PAGE.
cmake_minimum_required(VERSION 3.25)
if(NOT GROFF)
  message(FATAL_ERROR "groff is needed to check ${PAGE} (Debian: groff-base)")
endif()
execute_process(COMMAND ${GROFF} -mandoc -ww -z ${PAGE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "groff -mandoc -ww -z ${PAGE} (${rc}):\n${out}${err}")
endif()
