// The copy into a line-buffered device looks for each line's end with
// memchr, and the Windows program links no C runtime: here it is its own.
// (The DOS program never looks, so it does not carry it.)
#include <cstddef>

extern "C" void* memchr(const void* from, int value, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(from);
  for (const unsigned char* end = p + n; p < end; ++p) {
    if (*p == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(p);
  }
  return nullptr;
}
