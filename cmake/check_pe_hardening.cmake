# Holds each Windows program to the protections of its build: address space
# layout randomisation over the whole 64-bit space and no code run from
# data pages (the DllCharacteristics of its PE header), and, where the
# toolchain has a stack protector, its checks linked in.
# Run by CTest with OBJDUMP, PROGRAMS (the .exe files) and STACK_PROTECTOR.
cmake_minimum_required(VERSION 3.25)

set(faults)
foreach(program ${PROGRAMS})
  execute_process(COMMAND ${OBJDUMP} -p -t ${program}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p -t ${program} failed (${rc}):\n${err}")
  endif()
  if(NOT out MATCHES "\nDllCharacteristics[\t ]+[0-9a-fA-F]+\n((\t+[A-Z_]+\n)*)")
    list(APPEND faults "${program}: no DllCharacteristics")
    continue()
  endif()
  set(flags "${CMAKE_MATCH_1}")
  message("${program}:\n${flags}")
  foreach(flag HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT)
    if(NOT flags MATCHES "\t${flag}\n")
      list(APPEND faults "${program}: no ${flag}")
    endif()
  endforeach()
  if(STACK_PROTECTOR AND NOT out MATCHES "__stack_chk_fail")
    list(APPEND faults "${program}: no stack protector")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n" faults)
  message(FATAL_ERROR "${faults}")
endif()
