/*
 * Flushes a line-buffered stream after each LF or CR it writes.
 */
#include "stream/stream.h"

namespace dosrt {

int16_t _LINEFLUSH(uint8_t c, FILE* fp) {
  if ((c == '\n' || c == '\r') && fflush(fp) != 0) return EOF;
  return c;
}

}  // namespace dosrt
