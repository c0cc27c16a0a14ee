// Process entry of the Windows executable. No C runtime is linked: Windows
// starts the program here, and the provider builds the DOS process image
// from what Windows hands every process before start-up runs as on DOS.
#include "process/process.h"
#include "platform/win32/win32.h"

// Windows calls the entry with the stack aligned as for any call; the
// attribute keeps the code right should a loader ever do otherwise.
extern "C" [[noreturn]] __attribute__((force_align_arg_pointer)) void doscopy_entry() {
  dosrt::platform::win32::init();
  dosrt::platform::win32::build_process_image();
  dosrt::_startup();
}
