# Holds each Windows program to the DLLs of Windows itself: a program that
# imports another (zlib1.dll, libstdc++-6.dll, libwinpthread-1.dll) does not
# start from the .zip, where nothing stands beside it.
# Run by CTest with OBJDUMP and PROGRAMS (the .exe files).
cmake_minimum_required(VERSION 3.25)

set(system_dlls ADVAPI32.dll KERNEL32.dll msvcrt.dll USER32.dll SHELL32.dll ole32.dll WS2_32.dll)
string(TOLOWER "${system_dlls}" system_dlls)
set(faults)
foreach(program ${PROGRAMS})
  execute_process(COMMAND ${OBJDUMP} -p ${program}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${program} failed (${rc}):\n${err}")
  endif()
  string(REGEX MATCHALL "\tDLL Name: [^\n]+" names "${out}")
  if(NOT names)
    list(APPEND faults "${program}: no imported DLL found in objdump's account")
  endif()
  foreach(line ${names})
    string(REGEX REPLACE "^\tDLL Name: " "" dll "${line}")
    string(TOLOWER "${dll}" lower)
    if(NOT lower IN_LIST system_dlls)
      list(APPEND faults "${program} imports ${dll}")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n" faults)
  message(FATAL_ERROR "${faults}")
endif()
