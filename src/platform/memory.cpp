// The compiler turns copies and fills into calls to these, and the DOS and
// Windows builds link no C runtime: there they are the program's own. Plain
// string instructions, since the runtime moves a few hundred bytes at a
// time; on DOS, DS = ES, so they work on the data segment.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* to, const void* from, size_t n) {
  void* d = to;
  asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(n) : : "memory");
  return to;
}

void* memmove(void* to, const void* from, size_t n) {
  if (to <= from || n == 0) return memcpy(to, from, n);
  // Overlapping upwards: copy from the last byte down.
  void* d = static_cast<uint8_t*>(to) + n - 1;
  const void* s = static_cast<const uint8_t*>(from) + n - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
  return to;
}

void* memset(void* to, int value, size_t n) {
  void* d = to;
  asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
  return to;
}

int memcmp(const void* a, const void* b, size_t n) {
  auto* p = static_cast<const uint8_t*>(a);
  auto* q = static_cast<const uint8_t*>(b);
  for (; n != 0; --n, ++p, ++q) {
    if (*p != *q) return *p - *q;
  }
  return 0;
}

}  // extern "C"
