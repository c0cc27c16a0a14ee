/*
 * Refills a read buffer from its handle, flushing terminal output first; the read count separates
 * data, end of file (flags switched to EOF) and error.
 */
#include "stream/stream.h"

namespace dosrt {

int16_t _FILLFP(FILE* fp) {
  if (fp->flags & STREAM_TERMINAL) _FLUSHTERM();
  fp->curp = fp->buffer;
  int16_t count = __read(fp->fd, fp->buffer, static_cast<uint16_t>(fp->bsize));
  fp->level = count;
  if (count > 0) {
    fp->flags &= static_cast<uint16_t>(~STREAM_EOF);
    return 0;
  }
  if (count == 0) {
    fp->flags &= static_cast<uint16_t>(~(STREAM_INPUT | STREAM_OUTPUT));
    fp->flags |= STREAM_EOF;
    return -1;
  }
  fp->level = 0;
  fp->flags |= STREAM_ERROR;
  return -1;
}

}  // namespace dosrt
