// The text steps a byte at a time: the reference every faster version is
// held to, and the steps themselves where a word is too narrow to pay (the
// DOS build, 32-bit hosts). Plain functions on buffers; what a handle does
// at a Ctrl-Z or at a CR that ends a read is its own affair (text.h).
#pragma once

#include <cstdint>

namespace dosrt::text {

inline constexpr uint8_t LF = 0x0A;
inline constexpr uint8_t CR = 0x0D;
inline constexpr uint8_t CTRL_Z = 0x1A;

// Where a step stopped: the first source byte it left, and the end of what
// it wrote. (Two pointers come back in registers where one by reference
// would go through memory.)
struct Moved {
  const uint8_t* from;
  uint8_t* to;
};

namespace bytes {

inline Moved drop_crs(const uint8_t* from, uint8_t* to, const uint8_t* end) {
  while (from < end) {
    uint8_t c = *from;
    if (c == CTRL_Z || (c == CR && end - from == 1)) break;
    ++from;
    if (c != CR) *to++ = c;
  }
  return {from, to};
}

inline Moved stage_lfs(const uint8_t*, const uint8_t* from, const uint8_t* end, uint8_t* to, const uint8_t* full) {
  while (to < full && from < end) {
    uint8_t c = *from++;
    if (c == LF) *to++ = CR;
    *to++ = c;
  }
  return {from, to};
}

}  // namespace bytes
}  // namespace dosrt::text
