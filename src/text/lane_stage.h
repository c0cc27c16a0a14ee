// Staging LFs as CR LF a block at a time, the other step of the block steps
// (lane_steps.h): by lane bits, each LF starting a stretch stored one place
// on, or, without them, by searching a block for its first LF.
#pragma once

#if !defined(DOSCOPY_LANE_SET)
#error "included by lane_steps.h alone"
#endif

namespace dosrt::text::lanes::DOSCOPY_LANE_SET {

// Each step stages the bytes at `from` at `to` while the piece is short of
// `full`; the staging area has SLACK bytes of room past `full`. It stops as
// the byte step would: at the first byte that brings the piece to `full` or
// past it.
template <class O>
struct Stage {
  static constexpr uint16_t W = O::W;
  static_assert(W == 16 || W == 32);
  static_assert(3 * W <= SLACK);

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

  static Moved stage_lfs(const uint8_t* start, const uint8_t* from, const uint8_t* end, uint8_t* to,
                         const uint8_t* full) {
    stage(start, from, end, to, const_cast<uint8_t*>(full));
    // What the blocks leave (the last bytes without a shuffle).
    return bytes::stage_lfs(start, from, end, to, full);
  }
};

}  // namespace dosrt::text::lanes::DOSCOPY_LANE_SET
