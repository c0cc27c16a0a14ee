/*
 * Replaces a stream's buffer by freeing any owned buffer and resetting the stream to unbuffered on
 * its hold byte. It then gives the stream the caller's buffer or a new heap buffer.
 */
#include "platform/platform.h"
#include "stream/stream.h"

namespace dosrt {

int16_t setvbuf(FILE* fp, uint8_t* buffer, int16_t type, uint16_t size) {
  if (fp->flags & STREAM_OWN_BUFFER) platform::heap_free(fp->buffer);
  fp->flags &= static_cast<uint16_t>(~(STREAM_OWN_BUFFER | STREAM_LINE_BUFFERED));
  fp->bsize = 0;
  fp->buffer = fp->curp = &fp->hold;
  if (type == BUFFER_NONE || size == 0) return 0;

  _exitbuf = _xfflush;
  if (buffer == nullptr) {
    buffer = static_cast<uint8_t*>(platform::heap_alloc(size));
    // If allocation fails, the stream stays unbuffered and -1 is returned.
    if (buffer == nullptr) return -1;
    fp->flags |= STREAM_OWN_BUFFER;
  }
  fp->buffer = fp->curp = buffer;
  fp->bsize = static_cast<int16_t>(size);
  if (type == BUFFER_LINE) fp->flags |= STREAM_LINE_BUFFERED;
  return 0;
}

}  // namespace dosrt
