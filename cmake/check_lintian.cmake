# Makes the .deb with CPack in a scratch directory and runs lintian on it:
# any error (E:) or warning (W:) fails, and so does, at any level, an
# unneeded section or, in a hardened build, a hardening tag; other
# informational and pedantic tags are shown only.
# Run by CTest with BUILD_DIR, CPACK and HARDENED. Without lintian the test
# is skipped (Debian: apt-get install lintian).
cmake_minimum_required(VERSION 3.25)

find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message("lintian is not installed")
  return()
endif()

set(scratch ${BUILD_DIR}/install-test/lintian)
file(REMOVE_RECURSE ${scratch})
execute_process(COMMAND ${CPACK} -G DEB -B ${scratch} --config ${BUILD_DIR}/CPackConfig.cmake
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}${err}")
endif()
file(GLOB debs ${scratch}/*.deb)
list(LENGTH debs n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${scratch}, found: ${debs}")
endif()

# The informational and pedantic tags are shown too, so that a new one is
# seen in the test's log; --fail-on makes an error or a warning end lintian
# with a failure, and the tags are looked at as well, in case a lintian of
# another version reads the option otherwise. A section that strip should
# have taken fails at any level, and so does a hardening tag where the
# build is hardened (HARDENED).
execute_process(COMMAND ${LINTIAN} --display-info --pedantic --fail-on error,warning ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}")
if(HARDENED)
  set(tags "hardening-|binary-has-unneeded-section")
else()
  set(tags "binary-has-unneeded-section")
endif()
string(REGEX MATCHALL "(^|\n)([EW]: |[IP]: [^ ]+ (${tags}))[^\n]*" faults "${out}")
if(faults OR NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian (${rc}) finds fault with ${debs}:\n${out}${err}")
endif()
