// Text translation a machine word at a time. Nearly all of a text file is
// runs that hold none of the bytes the translation changes; testing a whole
// word for them at once makes those runs cost a few instructions a word
// instead of a few a byte.
#pragma once

#include <cstdint>

namespace dosrt::text::word {

// Whether the first byte in memory is the lowest of a loaded word (x86,
// arm64) or the highest (s390x).
inline constexpr bool LITTLE = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

using Word = uintptr_t;
inline constexpr uint16_t SIZE = sizeof(Word);
inline constexpr Word ONES = ~Word{0} / 0xFF;  // 0x01 in every byte
inline constexpr Word HIGHS = ONES * 0x80;

// Where a word is four bytes (the 16-bit DOS build, and 32-bit hosts such
// as i686 and armhf) the gain is halved, for code that would grow the DOS
// program by about a twentieth, whose size counts for more than its speed.
// There the bytes go one at a time.
inline constexpr bool WORDWISE = SIZE >= 8;

// The copies become single moves; going through them keeps unaligned
// addresses and the byte buffers' types legal.
inline Word load(const uint8_t* p) {
  Word w;
  __builtin_memcpy(&w, p, SIZE);
  return w;
}

inline void store(uint8_t* p, Word w) { __builtin_memcpy(p, &w, SIZE); }

// The top bit of each byte of w that equals c. Little-endian, only the
// lowest mark is sure: the borrow out of a matching byte may mark the byte
// above it too, which lies later in memory and so never hides the first
// match. Big-endian, the byte above lies earlier, so there each byte is
// tested on its own, with no carry from one byte into the next, for one
// more operation.
inline Word marks(Word w, uint8_t c) {
  Word x = w ^ (ONES * c);
  if constexpr (LITTLE) {
    return (x - ONES) & ~x & HIGHS;
  } else {
    Word low7_nonzero = (x & ~HIGHS) + ~HIGHS;  // at most 0xFE a byte
    return ~(low7_nonzero | x | ~HIGHS);
  }
}

// How many bytes come before the first marked one in memory: SIZE when none is.
inline uint16_t before_mark(Word m) {
  if (m == 0) return SIZE;
  if constexpr (LITTLE) {
    return static_cast<uint16_t>(__builtin_ctzll(m) / 8);
  } else {
    constexpr int unused = 64 - 8 * SIZE;  // high bits of the 64-bit count
    return static_cast<uint16_t>((__builtin_clzll(m) - unused) / 8);
  }
}

}  // namespace dosrt::text::word
