#include "stream/stream.h"

namespace dosrt {

// Every character of `in` to `out`, as
//   for (c = fgetc(in); c != EOF; c = fgetc(in)) if (fputc(c, out) == EOF) break;
// moves them. Between two slow paths that loop only hands bytes from one
// buffer to the other, yet through the records the compiler must reload and
// store both streams' level and curp for every byte, since any call in the
// loop might change them. So each run that both fast paths would take moves
// at once, and every slow path (refill, flush, line-buffered output, end of
// file, error) is reached through fgetc's and fputc's own code, with both
// records exactly as the byte-wise loop would leave them. (_FGETC serves a
// byte still buffered just as fgetc does, and keeps the DOS build small.)
int16_t _FCOPY(FILE* in, FILE* out) {
  for (;;) {
    if (!(out->flags & STREAM_LINE_BUFFERED)) {
      int16_t room = static_cast<int16_t>(-1 - out->level);  // fputc's fast path while level < -1
      int16_t run = in->level < room ? in->level : room;
      if (run > 0) {
        __builtin_memcpy(out->curp, in->curp, static_cast<uint16_t>(run));
        in->level = static_cast<int16_t>(in->level - run);
        in->curp += run;
        out->level = static_cast<int16_t>(out->level + run);
        out->curp += run;
      }
    }
    int16_t c = _FGETC(in);
    if (c == EOF) return 0;
    if (fputc(c, out) == EOF) return EOF;
  }
}

}  // namespace dosrt
