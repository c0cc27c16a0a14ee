#include "platform/platform.h"
#include "handle/handle.h"

namespace dosrt {

int16_t open(const char* path, uint16_t flags, uint16_t permission) {
  if ((flags & (MODE_TEXT | MODE_BINARY)) == 0) flags |= _fmode & (MODE_TEXT | MODE_BINARY);

  int16_t attribute = _chmod(path, 0);
  int16_t fd;
  if ((flags & MODE_CREATE) && attribute == -1) {
    if (_doserrno != platform::dos::FILE_NOT_FOUND) return __IOERROR(_doserrno);
    permission &= _notUmask;
    attribute = (permission & PERMIT_WRITE) ? 0 : platform::dos::ATTR_READ_ONLY;
    uint16_t code = platform::create_file(path, static_cast<uint16_t>(attribute), &fd);
    if (code != 0) return __IOERROR(static_cast<int16_t>(code));
  } else {
    fd = _open(path, flags);
    if (fd < 0) return -1;
    // A failed query counts as a device: never cut what we cannot identify.
    if (ioctl(fd, 0) & platform::dos::INFO_DEVICE) {
      flags |= MODE_DEVICE;
    } else if (flags & MODE_TRUNCATE) {
      // A file that keeps its old length would show its stale tail behind
      // whatever is written now: such a file is not open for rewriting.
      uint16_t written;
      uint16_t code = platform::write_handle(fd, nullptr, 0, &written);
      if (code != 0) {
        _close(fd);
        return __IOERROR(static_cast<int16_t>(code));
      }
    }
  }

  uint16_t entry = flags & static_cast<uint16_t>(~MODE_REQUESTS);
  if (flags & (MODE_CREATE | MODE_TRUNCATE)) entry |= MODE_WRITTEN;
  if ((attribute & platform::dos::ATTR_READ_ONLY) == 0) entry |= MODE_WRITABLE_FILE;
  _openfd[fd] = entry;
  return fd;
}

}  // namespace dosrt
