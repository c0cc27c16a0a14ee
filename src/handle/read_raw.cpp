/*
 * Reads raw bytes from a handle without text translation, rejecting write-only handles and passing
 * nonzero host codes to __IOERROR.
 */
#include "platform/platform.h"
#include "handle/handle.h"

namespace dosrt {

int16_t _read(int16_t fd, void* buffer, uint16_t length) {
  if (_openfd[fd] & MODE_WRITE_ONLY) return __IOERROR(platform::dos::ACCESS_DENIED);
  uint16_t done;
  uint16_t code = platform::read_handle(fd, buffer, length, &done);
  if (code != 0) return __IOERROR(static_cast<int16_t>(code));
  return static_cast<int16_t>(done);
}

}  // namespace dosrt
