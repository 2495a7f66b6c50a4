# `sample`: runs each program on the bundled sample in examples/, as the
# README shows. The work is done in <build>/sample, never in the source tree.
set(_sample_env OUT=${CMAKE_BINARY_DIR}/sample)
set(_sample_deps)
foreach(program CHUNKER refbook MCVT mkkey ref2pdf)
  if(TARGET ${program})
    string(TOUPPER ${program} _var)
    list(APPEND _sample_env ${_var}=$<TARGET_FILE:${program}>)
    list(APPEND _sample_deps ${program})
  endif()
endforeach()
add_custom_target(sample
  COMMAND ${CMAKE_COMMAND} -E env ${_sample_env} sh ${PROJECT_SOURCE_DIR}/examples/run-sample.sh
  DEPENDS ${_sample_deps}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  USES_TERMINAL
  VERBATIM)
