#include "stream/stream.h"

namespace dosrt {

// Literal text only: the format is written as it stands, in pieces of at
// most 80 characters.
int16_t printf(const char* format) {
  constexpr uint16_t PIECE = 80;
  uint16_t total = 0;
  bool failed = false;
  const char* p = format;
  while (*p != '\0') {
    uint16_t n = 0;
    while (n < PIECE && p[n] != '\0') ++n;
    if (_FPUTN(p, n, &_streams[1]) != n) failed = true;
    total = static_cast<uint16_t>(total + n);
    p += n;
  }
  return failed ? EOF : static_cast<int16_t>(total);
}

}  // namespace dosrt
