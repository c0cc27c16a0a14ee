// x86-64's lane operations for lane_steps.h, in the namespace of the set
// whose file includes them (DOSCOPY_LANE_SET), after lane_steps.h and
// inside its instruction-set region. pshufb (SSSE3), the 32-byte lane bits
// (AVX2) and vpcompressb (AVX-512 VBMI2) are there only where the file says
// its set has them, by DOSCOPY_X86_SHUFFLE, DOSCOPY_X86_WIDE and
// DOSCOPY_X86_COMPRESS: the compiler knows those instructions only inside
// such a region.
#pragma once

#if !defined(DOSCOPY_LANE_SET)
#error "a set's file names its namespace (DOSCOPY_LANE_SET) before it includes lanes_x86.h"
#endif

namespace dosrt::text::lanes::DOSCOPY_LANE_SET {

// What every x86-64 has: lane bits, no shuffle by a computed pattern.
struct Sse2 {
  static constexpr uint16_t W = 16;
  static constexpr bool BITS = true;
  static constexpr bool PACK = false;
  static constexpr bool COMPRESS = false;

  // pmovmskb: the top bit of each lane, lane 0 lowest.
  static uint32_t lane_bits(Block m) {
    using Chars = char __attribute__((vector_size(16)));
    return static_cast<uint32_t>(__builtin_ia32_pmovmskb128(__builtin_bit_cast(Chars, m)));
  }

  // Counting by halves: __builtin_popcount would call the compiler's
  // library for it here, which the freestanding builds do not link.
  static uint16_t count(uint32_t x) {
    x = x - (x >> 1 & 0x55555555);
    x = (x & 0x33333333) + (x >> 2 & 0x33333333);
    x = (x + (x >> 4)) & 0x0F0F0F0F;
    return static_cast<uint16_t>(x * 0x01010101 >> 24);
  }
};

#if defined(DOSCOPY_X86_SHUFFLE)
// SSSE3's pshufb. The sets with it are chosen only where POPCNT is there
// too, as on every x86-64 since 2008.
struct Ssse3 : Sse2 {
  static constexpr bool PACK = true;

  static Block shuffle(Block b, Block pattern) {
    using Chars = char __attribute__((vector_size(16)));
    return __builtin_bit_cast(Block, __builtin_ia32_pshufb128(__builtin_bit_cast(Chars, b), __builtin_bit_cast(Chars, pattern)));
  }

  static uint16_t count(uint32_t x) { return static_cast<uint16_t>(__builtin_popcount(x)); }
};
#endif

#if defined(DOSCOPY_X86_SHUFFLE) && defined(DOSCOPY_X86_WIDE)
// AVX2: the same, with the widest blocks 32 bytes.
struct Avx2 : Ssse3 {
  static constexpr uint16_t W = 32;

  using Ssse3::lane_bits;
  static uint32_t lane_bits(Block32 m) {
    using Chars = char __attribute__((vector_size(32)));
    return static_cast<uint32_t>(__builtin_ia32_pmovmskb256(__builtin_bit_cast(Chars, m)));
  }
};
#endif

#if defined(DOSCOPY_X86_SHUFFLE) && defined(DOSCOPY_X86_WIDE) && defined(DOSCOPY_X86_COMPRESS)
// AVX-512 VBMI2 on 32 lanes (VL): the kept lanes packed by vpcompressb,
// however many CRs a block holds, with no table and no branch. Only
// 256-bit registers, which cost no clock speed where 512-bit ones would.
struct Vbmi2 : Avx2 {
  static constexpr bool COMPRESS = true;

  static Block compress(Block b, uint32_t keep) {
    using Chars = char __attribute__((vector_size(16)));
    return __builtin_bit_cast(Block, __builtin_ia32_compressqi128_mask(__builtin_bit_cast(Chars, b), Chars{},
                                                                        static_cast<unsigned short>(keep)));
  }

  static Block32 compress(Block32 b, uint32_t keep) {
    using Chars = char __attribute__((vector_size(32)));
    return __builtin_bit_cast(Block32, __builtin_ia32_compressqi256_mask(__builtin_bit_cast(Chars, b), Chars{}, keep));
  }
};
#endif

}  // namespace dosrt::text::lanes::DOSCOPY_LANE_SET
