#include "stream/stream.h"

namespace dosrt {

int16_t fflush(FILE* fp) {
  if (fp->token != fp) return EOF;
  if (fp->level >= 0) {
    // Typed-ahead input on a line-buffered stream is not carried over.
    if (fp->flags & STREAM_LINE_BUFFERED) fp->level = 0;
    return 0;
  }
  uint16_t waiting = static_cast<uint16_t>(fp->bsize + fp->level + 1);
  // The buffer counts as empty from here on, whatever the write does.
  fp->level = static_cast<int16_t>(-(fp->bsize + 1));
  fp->curp = fp->buffer;
  if (waiting == 0) return 0;
  if (__write(fp->fd, fp->buffer, waiting) == static_cast<int16_t>(waiting)) return 0;
  if ((fp->flags & (STREAM_TERMINAL | STREAM_DEVICE_DATA)) == STREAM_TERMINAL) return 0;
  fp->flags |= STREAM_ERROR;
  return EOF;
}

}  // namespace dosrt
