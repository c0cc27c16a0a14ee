/*
 * Writes a buffer to a DOS handle and returns the count of bytes taken, or -1. Append handles seek
 * to the end first, and binary handles go straight to _write. Text handles clear the Ctrl-Z flag,
 * stage each LF as CR LF in pieces of up to 128 bytes, and pass each piece to _write.
 */
#include "stream/handle.h"

namespace dosrt {

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint16_t PIECE = 128;

}  // namespace

int16_t __write(int16_t fd, const void* buffer, uint16_t length) {
  if (static_cast<uint16_t>(fd) >= static_cast<uint16_t>(_nfile)) return __IOERROR(platform::dos::INVALID_HANDLE);
  if (length == 0 || length == 0xFFFF) return 0;
  if (_openfd[fd] & MODE_APPEND) lseek(fd, 0, 2);
  if (!(_openfd[fd] & MODE_TEXT)) return _write(fd, buffer, length);
  _openfd[fd] &= static_cast<uint16_t>(~MODE_CTRLZ_SEEN);

  // Room for a full piece plus the CR LF of a line feed that arrives at 127.
  uint8_t piece[PIECE + 1];
  uint16_t staged = 0;
  const uint8_t* from = static_cast<const uint8_t*>(buffer);
  const uint8_t* const end = from + length;
  while (from < end) {
    uint8_t c = *from++;
    if (c == LF) piece[staged++] = CR;
    piece[staged++] = c;
    if (staged < PIECE && from < end) continue;

    int16_t written = _write(fd, piece, staged);
    if (written == -1) return -1;
    if (static_cast<uint16_t>(written) != staged) {
      uint16_t taken = static_cast<uint16_t>(from - static_cast<const uint8_t*>(buffer));
      // A short write reports the source bytes taken, less the staged bytes left unwritten: taken
      // 50, staged 52 and written 40 gives 38.
      return static_cast<int16_t>(taken - (staged - static_cast<uint16_t>(written)));
    }
    staged = 0;
  }
  return static_cast<int16_t>(length);
}

}  // namespace dosrt
