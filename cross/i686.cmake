set(CMAKE_SYSTEM_PROCESSOR i686)
set(DOSCOPY_TRIPLE i686-linux-gnu)
# An x86-64 kernel runs i686 programs itself, through the target's own
# dynamic loader: qemu-i386 (7.2) hangs every forked child before its first
# system call, and the tests fork.
set(DOSCOPY_RUNNER /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
set(DOSCOPY_ARGV0_FLAG --argv0)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
