// The block steps of the text translation, one source for every machine
// that has vector registers: templates over a set of lane operations `O`
// (lanes_*.cpp), each set compiled for its own instruction set. A file that
// includes this header includes lanes.h first, outside any region, which
// brings every header below, and then this one inside its instruction-set
// region, so that everything here, and only this, is compiled for that
// set; the unnamed namespace keeps each file's copies its own, so that the
// linker never hands a machine without AVX2 an inline function compiled
// with it.
//
// What a set of lane operations gives:
//   W          the bytes of its widest block (16 or 32), 3W at most SLACK
//   BITS       whether lane_bits() exists: one bit per lane, lane 0 lowest
//   PACK       whether shuffle() exists: lanes picked by a pattern of lane
//              numbers (pshufb, tbl)
//   COMPRESS   whether compress() exists: the lanes a mask keeps, packed to
//              the front in one instruction (AVX-512 VBMI2's vpcompressb)
//   lane_bits(Vec<16>), lane_bits(Vec<W>), shuffle(Block, Block), count(bits)
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/bytes.h"
#include "text/lanes.h"
#include "text/word.h"
#include "text/words.h"

namespace dosrt::lanes {
namespace {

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

template <class O>
struct Steps {
  static constexpr uint16_t W = O::W;
  static_assert(W == 16 || W == 32);
  static_assert(3 * W <= SLACK);
  // The compress serves where pack() would shuffle, so only a set with
  // shuffles has it.
  static_assert(!O::COMPRESS || O::PACK);

  // --- Dropping CRs in place. Each step moves the bytes at `from` down to
  // `to` (to <= from, the same buffer), leaving out every CR, while more
  // than a block of them is left: the last byte, which may be a CR whose
  // partner the next read brings, stays for the word and byte steps that
  // finish (drop_crs below), as does a block that holds a Ctrl-Z.

  // Sixteen lanes with CRs at `crs` (lane bits), packed by table: each half's
  // kept lanes to its front, then the halves stored one behind the other;
  // no CR or a CR alone, the commonest cases, take one shuffle (pack_one),
  // with no branch between them, since where the line ends fall in a text
  // cannot be foretold. The stores reach to + 16 at most, and to <= the
  // lanes' own address, so they overwrite nothing but bytes of these lanes,
  // which are already in the register, or bytes already kept: at any
  // distance between to and from.
  [[gnu::always_inline]] static inline uint8_t* pack_one(Block b, uint32_t crs, uint8_t* to) {
    uint32_t p = static_cast<uint32_t>(__builtin_ctz(crs | 0x10000u));
    store(to, O::shuffle(b, load<Block>(SKIP_TABLE.keep[p])));
    return to + 15 + (crs == 0);
  }

  static uint8_t* pack(Block b, uint32_t crs, uint8_t* to) {
    crs &= 0xFFFF;
    if constexpr (O::COMPRESS) {
      store(to, O::compress(b, ~crs & 0xFFFF));
      return to + 16 - O::count(crs);
    }
    if ((crs & (crs - 1)) == 0) return pack_one(b, crs, to);
    uint32_t low = crs & 0xFF, high = crs >> 8;
    // Built in registers: two 8-byte stores read back as one block would
    // wait for both to land.
    using Halves = uint64_t __attribute__((vector_size(16)));
    uint64_t low_keep, high_keep;
    __builtin_memcpy(&low_keep, PACK_TABLE.keep[low], 8);
    __builtin_memcpy(&high_keep, PACK_TABLE.keep[high], 8);
    Block pattern = __builtin_bit_cast(Block, Halves{low_keep, high_keep});
    // The high half's lane numbers count from its own lane 8.
    constexpr Block to_high = {0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8};
    Block kept = O::shuffle(b, pattern + to_high);
    __builtin_memcpy(to, &kept, 8);
    to += 8 - O::count(low);
    __builtin_memcpy(to, reinterpret_cast<const uint8_t*>(&kept) + 8, 8);
    return to + 8 - O::count(high);
  }

  // A block of N lanes with CRs at `crs`, sixteen lanes at a time; one test
  // for both halves of a block of 32 whether each has at most one.
  template <class V>
  [[gnu::always_inline]] static inline uint8_t* pack_block(V b, uint32_t crs, uint8_t* to) {
    if constexpr (O::COMPRESS && sizeof(V) == 32) {
      store(to, O::compress(b, ~crs));
      return to + 32 - O::count(crs);
    } else if constexpr (sizeof(V) == 32) {
      uint32_t low = crs & 0xFFFF, high = crs >> 16;
      if (((low & (low - 1)) | (high & (high - 1))) == 0) {
        to = pack_one(part(b, 0), low, to);
        return pack_one(part(b, 1), high, to);
      }
    }
    for (uint16_t k = 0; k < sizeof(V) / 16; ++k) to = pack(part(b, k), crs >> 16 * k, to);
    return to;
  }

  // Blocks of N lanes, packed, two at a time while there are two, both
  // read before either is stored; false at a block that holds a Ctrl-Z,
  // which the caller's word and byte steps take up to.
  template <uint16_t N>
  static bool drop_packing(const uint8_t*& from_ref, uint8_t*& to_ref, const uint8_t* end) {
    // Copies, which the stores cannot be taken to change.
    const uint8_t* from = from_ref;
    uint8_t* to = to_ref;
    bool whole = true;
    while (end - from > 2 * N) {
      Vec<N> b0 = load<Vec<N>>(from), b1 = load<Vec<N>>(from + N);
      Vec<N> cr0 = equal(b0, CR), cr1 = equal(b1, CR);
      Vec<N> z = equal(b0, CTRL_Z) | equal(b1, CTRL_Z);
      if (O::lane_bits(cr0 | cr1 | z) == 0) {
        store(to, b0);
        store(to + N, b1);
        to += 2 * N;
      } else {
        if (O::lane_bits(z) != 0) break;
        to = pack_block(b0, O::lane_bits(cr0), to);
        to = pack_block(b1, O::lane_bits(cr1), to);
      }
      from += 2 * N;
    }
    while (end - from > N) {
      Vec<N> b = load<Vec<N>>(from);
      if (O::lane_bits(equal(b, CTRL_Z)) != 0) {
        whole = false;
        break;
      }
      to = pack_block(b, O::lane_bits(equal(b, CR)), to);
      from += N;
    }
    from_ref = from;
    to_ref = to;
    return whole;
  }

  // Without a shuffle: whole blocks up to one that holds a CR; once a block
  // or more lies between to and from, that block is stored whole too and the
  // stretch after each of its CRs is stored again one place lower than the
  // one before it.
  static void drop_stretching(const uint8_t*& from, uint8_t*& to, const uint8_t* end) {
    while (end - from > 16) {
      if (O::BITS && from - to >= 16 && end - from >= 32) {
        // Every store lands below the bytes not yet read. (Reading the
        // stretches takes a second block.)
        const uint8_t* const from_last = end - 32;
        do {
          Block b = load<Block>(from);
          if (O::lane_bits(equal(b, CTRL_Z)) != 0) break;
          uint32_t crs = O::lane_bits(equal(b, CR));
          uint8_t* lane0 = to;  // where the block's lane 0 would go
          store(to, b);
          while (crs != 0) {
            uint16_t p = static_cast<uint16_t>(__builtin_ctz(crs));
            crs &= crs - 1;
            --lane0;
            store(lane0 + p + 1, load<Block>(from + p + 1));
          }
          to = lane0 + 16;
          from += 16;
        } while (from <= from_last);
        if (end - from <= 16) return;
      }
      // Whole blocks up to the first that holds a CR or a Ctrl-Z.
      const uint8_t* const stop = from + ((end - from - 1) & ~15);
      Block b, m;
      do {
        b = load<Block>(from);
        m = equal(b, CR) | equal(b, CTRL_Z);
        if (O::BITS ? O::lane_bits(m) != 0 : any(m)) break;
        store(to, b);
        to += 16;
        from += 16;
      } while (from != stop);
      if (from == stop) return;
      uint16_t n = O::BITS ? static_cast<uint16_t>(__builtin_ctz(O::lane_bits(m))) : first(m);
      if (from - to >= 16) {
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

  // The last bytes, sixteen at most, of a source of sixteen or more: the
  // sixteen that end with them are read again and moved down by a shuffle
  // so that `from` is lane 0, the lanes up to a Ctrl-Z, or all but a CR
  // that is the last byte, packed in a scratch block, and only the bytes
  // kept copied to `to`: the destination may have no room past them.
  static void drop_last(const uint8_t* start, const uint8_t*& from, uint8_t*& to, const uint8_t* end) {
    if constexpr (O::PACK) {
      uint32_t n = static_cast<uint32_t>(end - from);
      if (n == 0 || n > 16 || end - start < 16) return;
      const uint8_t* const base = end - 16;
      constexpr Block lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
      Block b = O::shuffle(load<Block>(base), lanes + static_cast<uint8_t>(from - base));
      uint32_t valid = (uint32_t{1} << n) - 1;
      uint32_t crs = O::lane_bits(equal(b, CR)) & valid;
      uint32_t z = O::lane_bits(equal(b, CTRL_Z)) & valid;
      if (z != 0) {
        n = static_cast<uint32_t>(__builtin_ctz(z));
      } else if (crs >> (n - 1) != 0) {
        --n;
      }
      valid = (uint32_t{1} << n) - 1;
      uint8_t kept[32];
      uint16_t count = static_cast<uint16_t>(pack(b, crs | ~valid, kept) - kept);
      move_short(to, kept, count);
      to += count;
      from += n;
    }
  }

  static dosrt::text::Moved drop_crs(const uint8_t* from, uint8_t* to, const uint8_t* end) {
    const uint8_t* const start = from;
    if (end - from > 16) {
      if constexpr (O::PACK) {
        if (drop_packing<W>(from, to, end) && W > 16) drop_packing<16>(from, to, end);
      } else {
        drop_stretching(from, to, end);
      }
    }
    drop_last(start, from, to, end);
    return dosrt::text::words::drop_crs(from, to, end);
  }

  // --- Staging LFs as CR LF. Each step stages the bytes at
  // `from` at `to` while the piece is short of `full`; the staging area has
  // SLACK bytes of room past `full`. It stops as the byte step would: at
  // the first byte that brings the piece to `full` or past it.

  // Blocks of N lanes: each is stored whole, and each LF in it starts a
  // stretch, the rest of the block, stored whole one place further on than
  // the one before, with the CR before it. While the source holds a block
  // more (FROM_SOURCE), the stretch is read from the source; in its last
  // blocks, from the copy just staged, where the previous stretch put it.
  // The block that reaches `full` is staged whole too, and then only its
  // bytes up to the one that fills the piece counted. It starts before
  // `full`, and all of it, every stretch with what a whole-width store
  // carries past the stretch's end, lies within 3N of its start: so within
  // SLACK past `full`. (Inlined into the piece loop, one call a buffer.)
  template <uint16_t N, bool FROM_SOURCE>
  [[gnu::always_inline]] static inline void stage_blocks(const uint8_t*& from, const uint8_t* end, uint8_t*& to,
                                                         uint8_t* full) {
    static_assert(3 * N <= SLACK);
    if (to >= full || end - from < (FROM_SOURCE ? 2 * N : N)) return;
    const uint8_t* const from_last = end - (FROM_SOURCE ? 2 * N : N);
    uint8_t* block_to;
    uint32_t lfs;
    do {
      Vec<N> b = load<Vec<N>>(from);
      lfs = O::lane_bits(equal(b, LF));
      block_to = to;
      store(to, b);
      // `to` is where the block's lane 0 goes, one further on after each LF.
      uint32_t rest = lfs;
      if constexpr (FROM_SOURCE) {
        // The first LF without a branch, since whether a block of text
        // holds one cannot be foretold. With none, the stretch stores the
        // next block's bytes one place on, with a CR before them (within
        // 2N + 1 of the block's start), where the next blocks' stores land
        // over them, or past what is counted.
        size_t p = static_cast<size_t>(__builtin_ctzll(rest | uint64_t{1} << N));
        store(to + p + 1, load<Vec<N>>(from + p));
        to[p] = CR;
        to += rest != 0;
        rest &= rest - 1;
      }
      for (; rest != 0; rest &= rest - 1) {
        size_t p = static_cast<size_t>(__builtin_ctzll(rest));
        store(to + p + 1, load<Vec<N>>(FROM_SOURCE ? from + p : to + p));
        to[p] = CR;
        ++to;
      }
      to += N;
      from += N;
    } while (to < full && from <= from_last);
    if (to > full) cut(lfs, N, block_to, from - N, full, from, to);
  }

  // The piece filled within a block of n lanes (LFs at `lfs`) staged whole
  // at block_to from block_from: only its bytes up to the one that reaches
  // `full` count. Lanes before the next LF stage one byte each, an LF two:
  // walk the LFs up to the lane whose byte reaches `full`.
  [[gnu::always_inline]] static inline void cut(uint32_t lfs, uint16_t n, uint8_t* block_to, const uint8_t* block_from,
                                                uint8_t* full, const uint8_t*& from, uint8_t*& to) {
    uint16_t room = static_cast<uint16_t>(full - block_to);
    uint16_t crs = 0;  // CRs staged before the lane looked at
    for (;; lfs &= lfs - 1) {
      uint16_t p = lfs != 0 ? static_cast<uint16_t>(__builtin_ctz(lfs)) : n;
      if (room - crs <= p) {
        to = full;
        from = block_from + (room - crs);
        return;
      }
      if (p + crs + 2 >= room) {
        to = block_to + p + crs + 2;
        from = block_from + p + 1;
        return;
      }
      ++crs;
    }
  }

  // The last bytes of the source, fewer than sixteen: the sixteen that end
  // with them are read again (the source is only read, and `start` says
  // that they are there), their lanes moved down by a shuffle so that the
  // first byte not yet staged is lane 0, and staged as a block of that
  // many lanes, stretches from the staged copy; the lanes past them carry
  // what a whole store puts past the staged bytes anyway.
  [[gnu::always_inline]] static inline void stage_last(const uint8_t* start, const uint8_t*& from, const uint8_t* end,
                                                       uint8_t*& to, uint8_t* full) {
    if constexpr (O::PACK) {
      uint16_t n = static_cast<uint16_t>(end - from);
      if (to >= full || n == 0 || n >= 16 || end - start < 16) return;
      const uint8_t* const base = end - 16;
      constexpr Block lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
      Block b = O::shuffle(load<Block>(base), lanes + static_cast<uint8_t>(from - base));
      uint32_t lfs = O::lane_bits(equal(b, LF)) & ((uint32_t{1} << n) - 1);
      uint8_t* const block_to = to;
      store(to, b);
      uint8_t* lane0 = to;  // where the block's lane 0 goes
      for (uint32_t rest = lfs; rest != 0; rest &= rest - 1) {
        uint16_t p = static_cast<uint16_t>(__builtin_ctz(rest));
        ++lane0;
        store(lane0 + p, load<Block>(lane0 - 1 + p));
        lane0[p - 1] = CR;
      }
      to = lane0 + n;
      from = end;
      if (to > full) cut(lfs, n, block_to, end - n, full, from, to);
    }
  }

  // Without lane bits: whole blocks while both the source and the piece
  // have one, up to the first that holds an LF, whose bytes up to the LF
  // are counted and the rest stored again behind CR LF.
  static void stage_searching(const uint8_t*& from, const uint8_t* end, uint8_t*& to, uint8_t* full) {
    while (end - from >= 16 && to < full) {
      ptrdiff_t left = end - from < full - to ? end - from : full - to;
      const uint8_t* const stop = from + (left & ~15);
      Block m;
      while (from != stop) {
        Block b = load<Block>(from);
        store(to, b);
        m = equal(b, LF);
        if (any(m)) break;
        to += 16;
        from += 16;
      }
      uint16_t room = full - to < 16 ? static_cast<uint16_t>(full - to) : 16;
      if (from == stop) {
        // Short of a block of room before `full`, or none to read.
        if (room == 16 || end - from < 16) return;
        Block b = load<Block>(from);
        store(to, b);
        m = equal(b, LF);
      }
      uint16_t n = any(m) ? first(m) : 16;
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

  // `start`: where the source begins, at or before `from`.
  [[gnu::always_inline]] static inline void stage(const uint8_t* start, const uint8_t*& from, const uint8_t* end,
                                                  uint8_t*& to, uint8_t* full) {
    if constexpr (O::BITS) {
      stage_blocks<W, true>(from, end, to, full);
      stage_blocks<W, false>(from, end, to, full);
      if constexpr (W > 16) stage_blocks<16, false>(from, end, to, full);
      stage_last(start, from, end, to, full);
    } else {
      stage_searching(from, end, to, full);
    }
  }

  static dosrt::text::Moved stage_lfs(const uint8_t* start, const uint8_t* from, const uint8_t* end, uint8_t* to,
                                      const uint8_t* full) {
    stage(start, from, end, to, const_cast<uint8_t*>(full));
    // What the blocks leave (the last bytes without a shuffle).
    return dosrt::text::bytes::stage_lfs(start, from, end, to, full);
  }

  static constexpr Text text(const char* name) { return {drop_crs, stage_lfs, name}; }
};

}  // namespace
}  // namespace dosrt::lanes
