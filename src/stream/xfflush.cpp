#include "stream/stream.h"

namespace dosrt {

// The printer (slot 4) and the files are left to _xfclose.
void _xfflush() {
  for (FILE* fp = _streams; fp < _streams + 4; ++fp) {
    if (fp->flags & (STREAM_READ | STREAM_WRITE)) fflush(fp);
  }
}

}  // namespace dosrt
