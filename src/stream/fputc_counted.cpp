#include "stream/stream.h"

namespace dosrt {

// fputc for a caller that has already stepped the level for this byte
// (_FPUTN), as a putc macro would: the step is taken back first.
int16_t _fputc(int16_t c, FILE* fp) {
  --fp->level;
  return fputc(c, fp);
}

}  // namespace dosrt
