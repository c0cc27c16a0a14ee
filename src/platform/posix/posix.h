// Pieces of the POSIX provider that its entry and its tests reach directly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dosrt::platform::posix {

// Prepares the handle table and the signal set-up; call first.
void init();

// DOS error code for a host errno left by an operation on `path`
// (null when no path was involved).
uint16_t dos_error(int host_errno, const char* path);

// Builds what DOS would hand the program: a command tail written from the
// host's arguments, an environment block from the host's environment with
// the program's path behind it, and a modelled data segment. Returns false
// after telling the user on standard error when an argument cannot be
// written into a tail.
bool build_process_image(int argc, char** argv, char** envp);

}  // namespace dosrt::platform::posix
