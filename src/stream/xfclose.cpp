/*
 * Closes each of the _nfile streams open for reading or writing.
 */
#include "stream/stream.h"

namespace dosrt {

void _xfclose() {
  for (FILE* fp = _streams; fp < _streams + _nfile; ++fp) {
    if (fp->flags & (STREAM_READ | STREAM_WRITE)) fclose(fp);
  }
}

}  // namespace dosrt
