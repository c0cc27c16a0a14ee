// Pieces of the POSIX provider that its entry and its tests reach directly.
#pragma once

namespace dosrt::platform::posix {

// Prepares the handle table, the heap and the signal set-up; call first.
void init();

// DOS error code for a host errno left by an operation on `path`
// (null when no path was involved).
unsigned short dos_error(int host_errno, const char* path);

}  // namespace dosrt::platform::posix
