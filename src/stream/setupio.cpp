#include "stream/stream.h"

namespace dosrt {

void _setupio() {
  for (int16_t i = 5; i < _nfile; ++i) {
    _openfd[i] = 0;
    _streams[i].fd = -1;
    _streams[i].token = &_streams[i];
  }
  FILE* in = &_streams[0];
  if (!isatty(0)) in->flags &= static_cast<uint16_t>(~STREAM_TERMINAL);
  setvbuf(in, nullptr, (in->flags & STREAM_TERMINAL) ? BUFFER_LINE : BUFFER_FULL, BUFSIZ);

  // A console shows output at once; a redirected one is worth buffering.
  FILE* out = &_streams[1];
  if (!isatty(1)) out->flags &= static_cast<uint16_t>(~STREAM_TERMINAL);
  setvbuf(out, nullptr, (out->flags & STREAM_TERMINAL) ? BUFFER_NONE : BUFFER_FULL, BUFSIZ);
}

}  // namespace dosrt
