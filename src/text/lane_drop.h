// Dropping CRs a block at a time, one step of the block steps
// (lane_steps.h): by shuffles where the set has them (packing), or by
// storing whole blocks and the stretches between CRs again (stretching).
#pragma once

#if !defined(DOSCOPY_LANE_SET)
#error "included by lane_steps.h alone"
#endif

namespace dosrt::text::lanes::DOSCOPY_LANE_SET {

// In place: each step moves the bytes at `from` down to `to` (to <= from,
// the same buffer), leaving out every CR, while more than a block of them
// is left: the last byte, which may be a CR whose partner the next read
// brings, stays for the word and byte steps that finish (drop_crs below),
// as does a block that holds a Ctrl-Z.
template <class O>
struct Drop {
  static constexpr uint16_t W = O::W;
  static_assert(W == 16 || W == 32);
  static_assert(3 * W <= SLACK);
  // The compress serves where pack() would shuffle, so only a set with
  // shuffles has it.
  static_assert(!O::COMPRESS || O::PACK);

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

  static Moved drop_crs(const uint8_t* from, uint8_t* to, const uint8_t* end) {
    const uint8_t* const start = from;
    if (end - from > 16) {
      if constexpr (O::PACK) {
        if (drop_packing<W>(from, to, end) && W > 16) drop_packing<16>(from, to, end);
      } else {
        drop_stretching(from, to, end);
      }
    }
    drop_last(start, from, to, end);
    return words::drop_crs(from, to, end);
  }
};

}  // namespace dosrt::text::lanes::DOSCOPY_LANE_SET
