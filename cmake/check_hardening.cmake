# Makes the .deb with CPack in a scratch directory and runs hardening-check
# (devscripts) on every program it installs: any protection reported as
# "no" fails. Control flow integrity is left out (--nocfprotection): the
# programs are compiled with -fcf-protection, but Debian 12's C runtime
# start files carry no CET property, so the linked program has none either,
# and forcing the property with the linker would claim what the start files
# do not do.
#
# "unknown" is what hardening-check says when it cannot tell; for stack
# clash protection it knows only an older shape of GCC's probe loop, not
# the one GCC 12 emits (sub $0x1000,%rsp; orq $0x0,(%rsp)), so there the
# probes are looked for in the disassembly instead, and a program without
# any fails.
#
# Run by CTest with BUILD_DIR, CPACK and OBJDUMP. Without hardening-check
# the test is skipped (Debian: apt-get install devscripts).
cmake_minimum_required(VERSION 3.25)

find_program(HARDENING_CHECK hardening-check)
if(NOT HARDENING_CHECK)
  message("hardening-check is not installed")
  return()
endif()

set(scratch ${BUILD_DIR}/install-test/hardening)
file(REMOVE_RECURSE ${scratch})
execute_process(COMMAND ${CPACK} -G DEB -B ${scratch}/pkg --config ${BUILD_DIR}/CPackConfig.cmake
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}${err}")
endif()
file(GLOB debs ${scratch}/pkg/*.deb)
list(LENGTH debs n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${scratch}/pkg, found: ${debs}")
endif()
execute_process(COMMAND dpkg-deb -x ${debs} ${scratch}/root RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x ${debs} failed (${rc}):\n${err}")
endif()

file(GLOB programs LIST_DIRECTORIES false ${scratch}/root/usr/bin/*)
set(checked 0)
set(faults)
foreach(program ${programs})
  if(IS_SYMLINK ${program})
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND ${HARDENING_CHECK} --nocfprotection ${program}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${out}${err}")
  string(REGEX MATCHALL "\n [^:\n]+: no[^\n]*" no "\n${out}")
  string(REGEX REPLACE "\n [^:\n]+: no[^\n]*\\(ignored\\)" "" no "${no}")
  if(no)
    list(APPEND faults "${program}:${no}")
  endif()
  string(REGEX MATCHALL "\n [^:\n]+: unknown[^\n]*" unknown "\n${out}")
  foreach(line ${unknown})
    if(line MATCHES "Stack clash protection")
      execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${program}
                      RESULT_VARIABLE rc OUTPUT_VARIABLE disasm ERROR_VARIABLE err)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} -d ${program} failed (${rc}):\n${err}")
      endif()
      if(disasm MATCHES "sub +\\$0x1000,%rsp\n[^\n]*orq +\\$0x0,\\(%rsp\\)")
        message("${program}: the stack clash probes are there")
      else()
        list(APPEND faults "${program}: no stack clash probe in its code")
      endif()
    else()
      list(APPEND faults "${program}:${line}")
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no program in ${debs}")
endif()
if(faults)
  list(JOIN faults "\n" faults)
  message(FATAL_ERROR "hardening-check finds protections missing:\n${faults}")
endif()
