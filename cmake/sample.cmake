# `sample`: runs the programs on the bundled sample, as the README shows.
if(NOT TARGET CHUNKER)
  return()
endif()
add_custom_target(sample
  COMMAND ${CMAKE_COMMAND} -E env
          CHUNKER=$<TARGET_FILE:CHUNKER>
          OUT=${CMAKE_BINARY_DIR}/sample
          sh ${PROJECT_SOURCE_DIR}/examples/run-sample.sh
  DEPENDS CHUNKER
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  USES_TERMINAL
  VERBATIM)
