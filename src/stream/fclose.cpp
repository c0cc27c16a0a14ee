#include "platform/platform.h"
#include "stream/stream.h"

namespace dosrt {

int16_t fclose(FILE* fp) {
  if (fp->token != fp) return EOF;
  if (fp->bsize > 0) {
    // A failed final write keeps the stream open; exit processing closes it.
    if (fp->level < 0 && fflush(fp) != 0) return EOF;
    if (fp->flags & STREAM_OWN_BUFFER) platform::heap_free(fp->buffer);
  }
  int16_t result = fp->fd >= 0 ? close(fp->fd) : EOF;
  fp->flags = 0;
  fp->bsize = 0;
  fp->level = 0;
  fp->fd = -1;
  return result;
}

}  // namespace dosrt
