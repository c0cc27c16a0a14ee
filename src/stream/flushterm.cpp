#include "stream/stream.h"

namespace dosrt {

// A prompt written without a line end must be visible before input waits.
void _FLUSHTERM() {
  for (FILE* fp = _streams; fp < _streams + _nfile; ++fp) {
    if ((fp->flags & (STREAM_OUTPUT | STREAM_TERMINAL)) == (STREAM_OUTPUT | STREAM_TERMINAL)) fflush(fp);
  }
}

}  // namespace dosrt
