# Fails unless EXE imports from KERNEL32.dll and nothing else.
# Usage: cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DEXE=doscopy.exe -P check_imports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]*" imports "${headers}")
if(NOT imports STREQUAL "DLL Name: KERNEL32.dll")
  message(FATAL_ERROR "${EXE} must import from KERNEL32.dll alone; it imports: ${imports}")
endif()
