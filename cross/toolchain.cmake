# Debian's cross compilers, the target's libraries under /usr/<triple>, and
# qemu-user to run what they build. DOSCOPY_TRIPLE and DOSCOPY_QEMU come
# from the per-target files beside this one; a target that needs no
# emulator sets DOSCOPY_RUNNER and DOSCOPY_ARGV0_FLAG instead.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${DOSCOPY_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DOSCOPY_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${DOSCOPY_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
if(NOT DEFINED DOSCOPY_RUNNER)
  # -L: where the emulated program's dynamic loader and libraries are.
  set(DOSCOPY_RUNNER /usr/bin/${DOSCOPY_QEMU} -L /usr/${DOSCOPY_TRIPLE})
  # qemu-user's option for the name the program sees as argv[0].
  set(DOSCOPY_ARGV0_FLAG -0)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${DOSCOPY_RUNNER})
