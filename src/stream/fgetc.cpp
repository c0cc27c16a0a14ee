#include "stream/stream.h"

namespace dosrt {

// Reached when the buffer holds nothing more to hand out.
int16_t _FGETC(FILE* fp) {
  if (fp == nullptr) return EOF;
  if (fp->level > 0) {
    --fp->level;
    return *fp->curp++;
  }
  if (fp->level < 0 || (fp->flags & (STREAM_ERROR | STREAM_OUTPUT)) || !(fp->flags & STREAM_READ)) {
    fp->flags |= STREAM_ERROR;
    return EOF;
  }
  fp->flags |= STREAM_INPUT;
  if (_FILLFP(fp) != 0) return EOF;
  --fp->level;
  return *fp->curp++;
}

}  // namespace dosrt
