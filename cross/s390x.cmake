set(CMAKE_SYSTEM_PROCESSOR s390x)
set(DOSCOPY_TRIPLE s390x-linux-gnu)
set(DOSCOPY_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
