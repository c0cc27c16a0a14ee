/*
 * Closes a handle through the platform, clearing its mode entry only when that succeeds.
 */
#include "platform/platform.h"
#include "handle/handle.h"

namespace dosrt {

int16_t _close(int16_t fd) {
  uint16_t code = platform::close_handle(fd);
  if (code != 0) return __IOERROR(static_cast<int16_t>(code));
  _openfd[fd] = 0;
  return 0;
}

}  // namespace dosrt
