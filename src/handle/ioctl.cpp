#include "platform/platform.h"
#include "handle/handle.h"

namespace dosrt {

// Only function 0, get device information, exists here.
int16_t ioctl(int16_t fd, int16_t function, int16_t /*value*/) {
  if (function != 0) return __IOERROR(platform::dos::INVALID_FUNCTION);
  uint16_t info;
  uint16_t code = platform::device_info(fd, &info);
  if (code != 0) return __IOERROR(static_cast<int16_t>(code));
  return static_cast<int16_t>(info);
}

}  // namespace dosrt
