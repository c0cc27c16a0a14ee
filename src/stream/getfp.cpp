/*
 * Finds the first stream slot whose handle is -1, or null if none.
 */
#include "stream/stream.h"

namespace dosrt {

FILE* _GETFP() {
  for (FILE* fp = _streams; fp < _streams + _nfile; ++fp) {
    if (fp->fd == -1) return fp;
  }
  return nullptr;
}

}  // namespace dosrt
