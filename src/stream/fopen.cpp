/*
 * Opens a stream in the first free table slot, or returns null.
 */
#include "stream/stream.h"

namespace dosrt {

FILE* fopen(const char* name, const char* mode) {
  FILE* fp = _GETFP();
  if (fp == nullptr) return nullptr;
  return _OPENFP(fp, name, mode, 0);
}

}  // namespace dosrt
