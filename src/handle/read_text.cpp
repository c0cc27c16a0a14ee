#include "handle/handle.h"
#include "text/lanes.h"
#include "text/word.h"

namespace dosrt {

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t CTRL_Z = 0x1A;

// Leaves the file position on the Ctrl-Z and shuts the handle's text input
// until something seeks or writes.
void stop_at_ctrl_z(int16_t fd, int32_t bytes_from_ctrl_z) {
  lseek(fd, -bytes_from_ctrl_z, SEEK_FROM_HERE);
  _openfd[fd] |= MODE_CTRLZ_SEEN;
}

}  // namespace

int16_t __read(int16_t fd, void* buffer, uint16_t length) {
  if (static_cast<uint16_t>(fd) >= static_cast<uint16_t>(_nfile)) return __IOERROR(platform::dos::INVALID_HANDLE);
  if (length == 0 || length == 0xFFFF) return 0;
  if (_openfd[fd] & MODE_CTRLZ_SEEN) return 0;

  uint8_t* const start = static_cast<uint8_t*>(buffer);
  for (;;) {
    int16_t count = _read(fd, start, length);
    if (count <= 0) return count;
    if (!(_openfd[fd] & MODE_TEXT)) return count;

    const uint8_t* const end = start + static_cast<uint16_t>(count);
    const uint8_t* from = start;
    uint8_t* to = start;
    while (from < end) {
      if (lanes::LANEWISE && end - from > lanes::BLOCK) lanes::drop_crs(from, to, end);
      if constexpr (word::WORDWISE) {
        // Words without a CR or Ctrl-Z move whole; the byte step below
        // deals with those two and with the last few bytes.
        while (end - from >= word::SIZE) {
          word::Word w = word::load(from);
          uint16_t n = word::before_mark(word::marks(w, CR) | word::marks(w, CTRL_Z));
          if (n != word::SIZE) {
            // Only the bytes before the CR or Ctrl-Z: behind a dropped CR,
            // the rest of the word would land on bytes not yet read.
            while (n-- != 0) *to++ = *from++;
            break;
          }
          word::store(to, w);
          to += n;
          from += n;
        }
        if (from == end) break;
      }
      uint8_t c = *from++;
      if (c == CTRL_Z) {
        stop_at_ctrl_z(fd, static_cast<int32_t>(end - from) + 1);
        return static_cast<int16_t>(to - start);
      }
      if (c != CR) {
        *to++ = c;
        continue;
      }
      if (from == end) {
        // A CR that ends the raw read may be half of a CR LF: look one byte
        // ahead so the caller never sees a line split by the buffer edge.
        uint8_t next;
        if (_read(fd, &next, 1) == 1) {
          if (next == CTRL_Z) {
            stop_at_ctrl_z(fd, 1);
            return static_cast<int16_t>(to - start);
          }
          if (next != CR) *to++ = next;
        }
      }
    }
    if (to != start) return static_cast<int16_t>(to - start);
  }
}

}  // namespace dosrt
