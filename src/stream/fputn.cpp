/*
 * Writes n bytes to a stream; returns n, or 0 on any failure.
 */
#include "stream/stream.h"

namespace dosrt {

uint16_t _FPUTN(const void* chars, uint16_t n, FILE* fp) {
  const uint8_t* p = static_cast<const uint8_t*>(chars);
  if (fp->bsize == 0) {
    return __write(fp->fd, p, n) == static_cast<int16_t>(n) ? n : 0;
  }
  for (uint16_t i = 0; i < n; ++i) {
    // Stepped first; a full buffer goes to _fputc, which undoes the step.
    if (++fp->level < 0) {
      *fp->curp++ = p[i];
    } else if (_fputc(p[i], fp) == EOF) {
      return 0;
    }
  }
  return n;
}

}  // namespace dosrt
