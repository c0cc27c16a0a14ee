#include "handle/handle.h"
#include "text/text.h"

namespace dosrt {

namespace {

using text::CR;
using text::CTRL_Z;

// Leaves the file position on the Ctrl-Z and shuts the handle's text input
// until something seeks or writes.
void stop_at_ctrl_z(int16_t fd, int32_t bytes_from_ctrl_z) {
  lseek(fd, -bytes_from_ctrl_z, SEEK_FROM_HERE);
  _openfd[fd] |= MODE_CTRLZ_SEEN;
}

// Where the raw bytes of the next read are taken from: where a provider
// that reads ahead already holds them (platform::read_view), so that the
// CRs are dropped on the way to the caller's buffer and the bytes are
// copied once; elsewhere the caller's buffer itself, where they are dropped
// in place. The DOS build always reads into the buffer.
uint8_t* raw_place(int16_t fd, uint8_t* buffer, uint16_t length) {
  if constexpr (text::BLOCKWISE) {
    // The read handed this place puts there the bytes that stand there.
    if (_openfd[fd] & MODE_TEXT) {
      if (const uint8_t* view = platform::read_view(fd, length)) return const_cast<uint8_t*>(view);
    }
  }
  return buffer;
}

}  // namespace

int16_t __read(int16_t fd, void* buffer, uint16_t length) {
  if (static_cast<uint16_t>(fd) >= static_cast<uint16_t>(_nfile)) return __IOERROR(platform::dos::INVALID_HANDLE);
  if (length == 0 || length == 0xFFFF) return 0;
  if (_openfd[fd] & MODE_CTRLZ_SEEN) return 0;

  uint8_t* const start = static_cast<uint8_t*>(buffer);
  for (;;) {
    uint8_t* const raw = raw_place(fd, start, length);
    int16_t count = _read(fd, raw, length);
    if (count <= 0) return count;
    if (!(_openfd[fd] & MODE_TEXT)) return count;

    const uint8_t* const end = raw + static_cast<uint16_t>(count);
    auto [from, to] = text::drop_crs(raw, start, end);
    if (from != end) {
      if (*from == CTRL_Z) {
        stop_at_ctrl_z(fd, static_cast<int32_t>(end - from));
        return static_cast<int16_t>(to - start);
      }
      // A CR that ends the raw read may be half of a CR LF: look one byte
      // ahead so the caller never sees a line split by the buffer edge.
      // Unless the source has nothing more yet: what this read has then
      // goes to the caller first, rather than wait unwritten with it (a
      // progress meter, a serial line ending its lines with a CR alone).
      // The CR is dropped either way, and the next read starts with the
      // byte the look would have taken, so the bytes are the same.
      if (platform::HOSTED && to != start && platform::read_would_wait(fd)) return static_cast<int16_t>(to - start);
      uint8_t next;
      if (_read(fd, &next, 1) == 1) {
        if (next == CTRL_Z) {
          stop_at_ctrl_z(fd, 1);
          return static_cast<int16_t>(to - start);
        }
        if (next != CR) *to++ = next;
      }
    }
    if (to != start) return static_cast<int16_t>(to - start);
  }
}

}  // namespace dosrt
