# The Linux ref2pdf and refbook, built from these same sources with the
# host's compiler, for the Windows build's tests: run under Wine beside
# them (Wine starts Linux programs too), the Windows programs must write
# the same bytes. TAVRO_LINUX_PROGRAMS is the directory of the Linux build.
include(ExternalProject)
set(TAVRO_LINUX_PROGRAMS ${CMAKE_BINARY_DIR}/linux-programs)
ExternalProject_Add(tavro_linux_programs
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${TAVRO_LINUX_PROGRAMS}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTAVRO_BUILD_TESTS=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ref2pdf refbook
  INSTALL_COMMAND ""
  # The sources are this tree's: every build looks whether they changed.
  BUILD_ALWAYS ON
  EXCLUDE_FROM_ALL ON)
