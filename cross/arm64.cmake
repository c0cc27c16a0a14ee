set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(DOSCOPY_TRIPLE aarch64-linux-gnu)
set(DOSCOPY_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
