// The primitives the block steps stand on (lane_steps.h): blocks of 16 and
// 32 lanes, their loads and stores, lane compares, the any-lane test and the
// word search for a machine without lane bits, short moves, and the tables
// by which a shuffle drops CRs. No header is included here: the set's file
// brought everything before its region (lane_region.h).
#pragma once

#if !defined(DOSCOPY_LANE_SET)
#error "included by lane_steps.h alone"
#endif

namespace dosrt::text::lanes::DOSCOPY_LANE_SET {

using Block = uint8_t __attribute__((vector_size(16)));
using Block32 = uint8_t __attribute__((vector_size(32)));
template <uint16_t N>
struct VecOf {
  using type = Block;
};
template <>
struct VecOf<32> {
  using type = Block32;
};
template <uint16_t N>
using Vec = typename VecOf<N>::type;
using Words = word::Word __attribute__((vector_size(16)));

template <class V>
inline V load(const uint8_t* p) {
  V b;
  __builtin_memcpy(&b, p, sizeof b);
  return b;
}

template <class V>
inline void store(uint8_t* p, V b) {
  __builtin_memcpy(p, &b, sizeof b);
}

// 0xFF in each lane of b that holds c, 0 in the others.
template <class V>
inline V equal(V b, uint8_t c) {
  return __builtin_bit_cast(V, b == (V{} + c));
}

// Lanes 16k to 16k + 15 of a wider block.
template <class V>
inline Block part(V b, uint16_t k) {
  Block p;
  __builtin_memcpy(&p, reinterpret_cast<const uint8_t*>(&b) + 16 * k, 16);
  return p;
}

// --- Without lane bits (the compiler's generic vectors alone): whether a
// block has a marked lane, and how many lanes come before the first. The
// first word of a block holds its first bytes in memory on either byte
// order; word.h knows which end of a word comes first.

inline bool any(Block m) {
  Words w = __builtin_bit_cast(Words, m);
  return (w[0] | w[1]) != 0;
}

inline uint16_t first(Block m) {
  Words w = __builtin_bit_cast(Words, m);
  if (w[0] != 0) return word::before_mark(w[0] & word::HIGHS);
  return static_cast<uint16_t>(word::SIZE + word::before_mark(w[1] & word::HIGHS));
}

// Copies n <= 16 bytes from `from` down to `to` (to < from, the same buffer)
// without touching a byte at or past to + n: two overlapping words, halves
// or quarters, both read before either is written.
template <typename T>
inline void move_pair(uint8_t* to, const uint8_t* from, uint16_t n) {
  T head, tail;
  __builtin_memcpy(&head, from, sizeof(T));
  __builtin_memcpy(&tail, from + n - sizeof(T), sizeof(T));
  __builtin_memcpy(to, &head, sizeof(T));
  __builtin_memcpy(to + n - sizeof(T), &tail, sizeof(T));
}

inline void move_short(uint8_t* to, const uint8_t* from, uint16_t n) {
  if (n >= 8) {
    move_pair<uint64_t>(to, from, n);
  } else if (n >= 4) {
    move_pair<uint32_t>(to, from, n);
  } else if (n >= 2) {
    move_pair<uint16_t>(to, from, n);
  } else if (n == 1) {
    *to = *from;
  }
}

// For each set of eight CR marks, the lanes to keep, in order, packed to the
// front; the lanes after them repeat lane 0 and are never counted.
struct PackTable {
  uint8_t keep[256][8];
};

constexpr PackTable make_pack_table() {
  PackTable t{};
  for (int crs = 0; crs < 256; ++crs) {
    int n = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if (!(crs >> lane & 1)) t.keep[crs][n++] = static_cast<uint8_t>(lane);
    }
  }
  return t;
}

inline constexpr PackTable PACK_TABLE = make_pack_table();

// For a CR alone in sixteen lanes, at lane p: every lane but p, in order,
// and lane 0 again last, never counted; for none (p = 16), every lane.
struct SkipTable {
  uint8_t keep[17][16];
};

constexpr SkipTable make_skip_table() {
  SkipTable t{};
  for (int p = 0; p <= 16; ++p) {
    for (int lane = 0; lane < 16; ++lane) t.keep[p][lane] = static_cast<uint8_t>(lane < p ? lane : (lane + 1) & 15);
  }
  return t;
}

inline constexpr SkipTable SKIP_TABLE = make_skip_table();

}  // namespace dosrt::text::lanes::DOSCOPY_LANE_SET
