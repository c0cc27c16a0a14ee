// Text translation sixteen bytes at a time, where the machine has vector
// registers for it (SSE2 on x86-64, NEON on arm64). The compiler's generic
// vectors keep this one piece of code for every such machine. Only
// lane-wise compares and a test of all lanes at once are used, and those
// mean the same on either byte order; where the first marked lane of a
// block lies is left to the word search (word.h), which knows the order.
// x86 adds one bit per lane, numbered by lane, never by address. Elsewhere,
// the DOS build among them, the word or byte step does the work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/word.h"

namespace dosrt::lanes {

inline constexpr uint16_t SIZE = 16;

// Room a staging area needs past the end of a piece: blocks are stored
// whole and only their part before the end counted.
inline constexpr uint16_t SLACK = SIZE;

inline constexpr uint8_t LF = 0x0A;
inline constexpr uint8_t CR = 0x0D;
inline constexpr uint8_t CTRL_Z = 0x1A;

// Where a word is eight bytes, as the position within a block needs.
#if (defined(__SSE2__) || defined(__aarch64__)) && __SIZEOF_POINTER__ >= 8 && !defined(DOSCOPY_NO_LANES)
inline constexpr bool LANEWISE = true;

using Block = uint8_t __attribute__((vector_size(SIZE)));
using Words = word::Word __attribute__((vector_size(SIZE)));
static_assert(sizeof(Words) == SIZE && word::WORDWISE);

inline Block load(const uint8_t* p) {
  Block b;
  __builtin_memcpy(&b, p, SIZE);
  return b;
}

inline void store(uint8_t* p, Block b) { __builtin_memcpy(p, &b, SIZE); }

// 0xFF in each lane of b that holds c, 0 in the others.
inline Block equal(Block b, uint8_t c) { return __builtin_bit_cast(Block, b == (Block{} + c)); }

#if defined(__SSE2__) && !defined(DOSCOPY_GENERIC_LANES)
// With one bit per lane at hand, a block's marks are taken one after
// another without searching the block again for each.
inline constexpr bool LANE_BITS = true;

// One bit per lane, lane 0 lowest: a lane's place, not a byte's in memory.
inline uint32_t lane_bits(Block m) {
  using Chars = char __attribute__((vector_size(SIZE)));
  return static_cast<uint32_t>(__builtin_ia32_pmovmskb128(__builtin_bit_cast(Chars, m)));
}

inline bool any(Block m) { return lane_bits(m) != 0; }

// How many lanes come before the first marked one; m has one.
inline uint16_t first(Block m) { return static_cast<uint16_t>(__builtin_ctz(lane_bits(m))); }
#else
inline constexpr bool LANE_BITS = false;
inline uint32_t lane_bits(Block) { return 0; }

inline bool any(Block m) {
  Words w = __builtin_bit_cast(Words, m);
  return (w[0] | w[1]) != 0;
}

// How many lanes come before the first marked one; m has one. The first
// word of a block holds its first bytes in memory on either byte order.
inline uint16_t first(Block m) {
  Words w = __builtin_bit_cast(Words, m);
  if (w[0] != 0) return word::before_mark(w[0] & word::HIGHS);
  return static_cast<uint16_t>(word::SIZE + word::before_mark(w[1] & word::HIGHS));
}
#endif

// Copies n < SIZE bytes from `from` down to `to` (to < from, the same
// buffer) without touching a byte at or past to + n: two overlapping words,
// halves or quarters, both read before either is written.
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

// Moves the bytes at `from` down to `to` (to <= from, the same buffer),
// leaving out every CR, while more than a block of them is left: the last
// byte, which may be a CR whose partner the next read brings, stays for the
// byte step, as does a Ctrl-Z and what follows it.
inline void drop_crs(const uint8_t*& from, uint8_t*& to, const uint8_t* end) {
  while (end - from > SIZE) {
    if (LANE_BITS && from - to >= SIZE && end - from >= 2 * SIZE) {
      // With a block or more between where the bytes go and where they come
      // from, every store lands below the bytes not yet read: the stretch
      // after each CR of a block goes down whole, one place lower than the
      // one before it. (Reading the stretches takes a second block.)
      const uint8_t* const from_last = end - 2 * SIZE;
      do {
        Block b = load(from);
        if (lane_bits(equal(b, CTRL_Z)) != 0) break;
        uint32_t crs = lane_bits(equal(b, CR));
        uint8_t* lane0 = to;  // where the block's lane 0 would go
        store(to, b);
        while (crs != 0) {
          uint16_t p = static_cast<uint16_t>(__builtin_ctz(crs));
          crs &= crs - 1;
          --lane0;
          store(lane0 + p + 1, load(from + p + 1));
        }
        to = lane0 + SIZE;
        from += SIZE;
      } while (from <= from_last);
      if (end - from <= SIZE) return;
    }
    // Whole blocks up to the first that holds a CR or a Ctrl-Z.
    const uint8_t* const stop = from + ((end - from - 1) & ~(SIZE - 1));
    Block b, m;
    do {
      b = load(from);
      m = equal(b, CR) | equal(b, CTRL_Z);
      if (any(m)) break;
      store(to, b);
      to += SIZE;
      from += SIZE;
    } while (from != stop);
    if (from == stop) return;
    uint16_t n = first(m);
    if (from - to >= SIZE) {
      // The whole block lands below every byte not yet read.
      store(to, b);
    } else if (to != from) {
      // A whole block would overwrite the bytes after the CR before they
      // are read.
      move_short(to, from, n);
    }
    to += n;
    from += n;
    if (*from == CTRL_Z) return;
    ++from;
  }
}

// Stages the bytes at `from` at `to`, each LF as CR LF, a block at a time
// while a block can be read and the piece has not reached `full`; the
// staging area has SLACK bytes of room past `full`. Stops as the byte
// step would: at the first byte that brings the piece to `full` or past it.
inline void stage_lfs(const uint8_t*& from, const uint8_t* end, uint8_t*& to, uint8_t* full) {
  if (LANE_BITS && end - from >= 2 * SIZE && full - to >= 2 * SIZE) {
    // While a whole block fits before `full`, CR LFs and all, and the
    // stretches can be read: each LF starts a stretch stored whole one place
    // further on, with the CR before it.
    const uint8_t* const from_last = end - 2 * SIZE;
    uint8_t* const to_last = full - 2 * SIZE;
    do {
      Block b = load(from);
      store(to, b);
      uint8_t* lane0 = to;  // where the block's lane 0 goes
      for (uint32_t lfs = lane_bits(equal(b, LF)); lfs != 0; lfs &= lfs - 1) {
        uint16_t p = static_cast<uint16_t>(__builtin_ctz(lfs));
        ++lane0;
        store(lane0 + p, load(from + p));
        lane0[p - 1] = CR;
      }
      to = lane0 + SIZE;
      from += SIZE;
    } while (from <= from_last && to <= to_last);
  }
  while (end - from >= SIZE && to < full) {
    // Whole blocks while both the source and the piece have one, up to the
    // first that holds an LF.
    ptrdiff_t left = end - from < full - to ? end - from : full - to;
    const uint8_t* const stop = from + (left & ~(SIZE - 1));
    Block m;
    while (from != stop) {
      Block b = load(from);
      store(to, b);
      m = equal(b, LF);
      if (any(m)) break;
      to += SIZE;
      from += SIZE;
    }
    uint16_t room = full - to < SIZE ? static_cast<uint16_t>(full - to) : SIZE;
    if (from == stop) {
      // Short of a block of room before `full`, or none to read.
      if (room == SIZE || end - from < SIZE) return;
      Block b = load(from);
      store(to, b);
      m = equal(b, LF);
    }
    uint16_t n = any(m) ? first(m) : SIZE;
    if (n >= room) {
      to += room;
      from += room;
      continue;
    }
    to += n;
    from += n + 1;
    to[0] = CR;
    to[1] = LF;
    to += 2;
  }
}

#else
inline constexpr bool LANEWISE = false;

// Without vectors nothing moves here; the callers' word or byte step does it.
inline void drop_crs(const uint8_t*&, uint8_t*&, const uint8_t*) {}
inline void stage_lfs(const uint8_t*&, const uint8_t*, uint8_t*&, uint8_t*) {}
#endif

}  // namespace dosrt::lanes
