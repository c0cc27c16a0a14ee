#include "platform/platform.h"
#include "stream/stream.h"

namespace dosrt {

namespace {

// How many of the `n` bytes at `p` come before the first LF or CR; what a
// text handle reads holds no CR (`text`), so there only the LF is looked for.
uint16_t before_line_end(const uint8_t* p, uint16_t n, bool text) {
  const void* lf = __builtin_memchr(p, '\n', n);
  uint16_t k = lf != nullptr ? static_cast<uint16_t>(static_cast<const uint8_t*>(lf) - p) : n;
  if (text) return k;
  const void* cr = __builtin_memchr(p, '\r', k);
  return cr != nullptr ? static_cast<uint16_t>(static_cast<const uint8_t*>(cr) - p) : k;
}

}  // namespace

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
//
// A line-buffered destination (a device) flushes at every LF and CR, so
// there a run ends before the first of them, which then takes fputc's own
// path. The DOS program, whose size counts for more, moves those bytes one
// at a time.
int16_t _FCOPY(FILE* in, FILE* out) {
  for (;;) {
    bool lines = (out->flags & STREAM_LINE_BUFFERED) != 0;
    if (!lines || platform::HOSTED) {
      int16_t room = static_cast<int16_t>(-1 - out->level);  // fputc's fast path while level < -1
      int16_t run = in->level < room ? in->level : room;
      if (lines && run > 0) {
        bool text = (_openfd[in->fd] & MODE_TEXT) != 0;
        run = static_cast<int16_t>(before_line_end(in->curp, static_cast<uint16_t>(run), text));
      }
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
