#include "handle/handle.h"
#include "text/lanes.h"
#include "text/word.h"

namespace dosrt {

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint16_t PIECE = 128;

}  // namespace

int16_t __write(int16_t fd, const void* buffer, uint16_t length) {
  if (static_cast<uint16_t>(fd) >= static_cast<uint16_t>(_nfile)) return __IOERROR(platform::dos::INVALID_HANDLE);
  if (length == 0 || length == 0xFFFF) return 0;
  if (_openfd[fd] & MODE_APPEND) lseek(fd, 0, SEEK_FROM_END);
  if (!(_openfd[fd] & MODE_TEXT)) return _write(fd, buffer, length);
  _openfd[fd] &= static_cast<uint16_t>(~MODE_CTRLZ_SEEN);
  if constexpr (lanes::LANEWISE) return lanes::write_text(fd, static_cast<const uint8_t*>(buffer), length);

  // Room for a full piece, plus the CR LF of a line feed that arrives at
  // 127 (129 bytes).
  uint8_t piece[PIECE + 1];
  uint8_t* const full = piece + PIECE;
  const uint8_t* from = static_cast<const uint8_t*>(buffer);
  const uint8_t* const end = from + length;
  while (from < end) {
    uint8_t* to = piece;
    do {
      if constexpr (word::WORDWISE) {
        // Whole words up to the next line feed, none past the piece's end:
        // the pieces stay the ones a byte at a time makes.
        const uint8_t* const stop = from + (end - from < full - to ? end - from : full - to);
        while (stop - from >= word::SIZE) {
          word::Word w = word::load(from);
          word::store(to, w);
          uint16_t n = word::before_mark(word::marks(w, LF));
          to += n;
          from += n;
          if (n != word::SIZE) break;
        }
        if (from == stop) break;
      }
      uint8_t c = *from++;
      if (c == LF) *to++ = CR;
      *to++ = c;
    } while (to < full && from < end);

    uint16_t staged = static_cast<uint16_t>(to - piece);
    int16_t written = _write(fd, piece, staged);
    if (written == -1) return -1;
    if (static_cast<uint16_t>(written) != staged) {
      uint16_t taken = static_cast<uint16_t>(from - static_cast<const uint8_t*>(buffer));
      return static_cast<int16_t>(taken - (staged - static_cast<uint16_t>(written)));
    }
  }
  return static_cast<int16_t>(length);
}

}  // namespace dosrt
