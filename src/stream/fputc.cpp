#include "stream/stream.h"

namespace dosrt {

// Reached when the buffer has no room, or the stream has not begun writing.
int16_t _FPUTC(uint8_t c, FILE* fp) {
  if ((fp->flags & (STREAM_ERROR | STREAM_INPUT)) || !(fp->flags & STREAM_WRITE)) {
    fp->flags |= STREAM_ERROR;
    return EOF;
  }
  fp->flags |= STREAM_OUTPUT;
  if (fp->bsize == 0) {
    // No buffer to gather in: the byte goes out on its own.
    fp->hold = c;
    if (__write(fp->fd, &fp->hold, 1) != 1 &&
        (fp->flags & (STREAM_TERMINAL | STREAM_DEVICE_DATA)) != STREAM_TERMINAL) {
      fp->flags |= STREAM_ERROR;
      return EOF;
    }
    return c;
  }
  if (fp->level != 0 && fflush(fp) != 0) return EOF;
  // A stream that read to its end may have curp mid-buffer; writing starts at the front.
  fp->curp = fp->buffer;
  fp->level = static_cast<int16_t>(-fp->bsize);
  *fp->curp++ = c;
  if (fp->flags & STREAM_LINE_BUFFERED) return _LINEFLUSH(c, fp);
  return c;
}

}  // namespace dosrt
