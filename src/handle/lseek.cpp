#include "platform/platform.h"
#include "handle/handle.h"

namespace dosrt {

int32_t lseek(int16_t fd, int32_t offset, int16_t origin) {
  // Any seek, even a failed one, lifts the Ctrl-Z mark so reading can resume.
  _openfd[fd] &= static_cast<uint16_t>(~MODE_CTRLZ_SEEN);
  int32_t position;
  uint16_t code = platform::seek_handle(fd, offset, static_cast<uint8_t>(origin), &position);
  if (code != 0) return __IOERROR(static_cast<int16_t>(code));
  return position;
}

}  // namespace dosrt
