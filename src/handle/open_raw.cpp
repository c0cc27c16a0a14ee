#include "platform/platform.h"
#include "handle/handle.h"

namespace dosrt {

// Opens an existing file; the handle is recorded as binary until open()
// records it properly.
int16_t _open(const char* path, uint16_t flags) {
  uint8_t access = (flags & MODE_WRITE_ONLY) ? 1 : (flags & MODE_READ_WRITE) ? 2 : 0;
  int16_t fd;
  uint16_t code = platform::open_file(path, access, &fd);
  if (code != 0) return __IOERROR(static_cast<int16_t>(code));
  _openfd[fd] = (flags & static_cast<uint16_t>(~(MODE_REQUESTS | MODE_TEXT))) | MODE_BINARY;
  return fd;
}

}  // namespace dosrt
