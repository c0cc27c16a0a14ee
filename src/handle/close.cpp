#include "handle/handle.h"

namespace dosrt {

int16_t close(int16_t fd) {
  if (static_cast<uint16_t>(fd) >= static_cast<uint16_t>(_nfile)) return __IOERROR(platform::dos::INVALID_HANDLE);
  // Forget the handle even if DOS refuses to close it: it is unusable either way.
  _openfd[fd] = 0;
  return _close(fd);
}

}  // namespace dosrt
