// Pieces of the Win32 provider that its entry reaches directly.
#pragma once

namespace dosrt::platform::win32 {

// Fills the handle table from the standard handles; call first.
void init();

// Builds what DOS would hand the program: the command tail from the
// command line Windows gives, an environment block from the process's
// environment with the program's path behind it, and a modelled data
// segment. Ends the process as start-up does when the tail is too long.
void build_process_image();

}  // namespace dosrt::platform::win32
