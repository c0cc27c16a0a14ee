#include "platform/platform.h"
#include "handle/handle.h"

namespace dosrt {

// A handle DOS cannot describe is taken for a file, not a device.
int16_t isatty(int16_t fd) {
  uint16_t info;
  uint16_t code = platform::device_info(fd, &info);
  if (code != 0) {
    __IOERROR(static_cast<int16_t>(code));
    return 0;
  }
  return static_cast<int16_t>(info & platform::dos::INFO_DEVICE);
}

}  // namespace dosrt
