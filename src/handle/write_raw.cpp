#include "platform/platform.h"
#include "handle/handle.h"

namespace dosrt {

// A short count (disk full) is not a failure at this level.
int16_t _write(int16_t fd, const void* buffer, uint16_t length) {
  if (_openfd[fd] & MODE_READ_ONLY) return __IOERROR(platform::dos::ACCESS_DENIED);
  uint16_t done;
  uint16_t code = platform::write_handle(fd, buffer, length, &done);
  if (code != 0) return __IOERROR(static_cast<int16_t>(code));
  _openfd[fd] |= MODE_WRITTEN;
  return static_cast<int16_t>(done);
}

}  // namespace dosrt
