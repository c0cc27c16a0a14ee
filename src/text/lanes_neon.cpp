// The block steps for arm64, whose NEON every one has: blocks of 16 bytes,
// CRs dropped by tbl.
#include "text/lane_region.h"

#if defined(__aarch64__) && defined(DOSCOPY_LANEWISE)

#include <arm_neon.h>

#define DOSCOPY_LANE_SET neon
#include "text/lane_steps.h"

namespace dosrt::text::lanes {

namespace neon {

// No lane bits of its own, so each half's compare is weighed 1, 2, 4 ...
// 128 and added up; tbl picks lanes.
struct Ops {
  static constexpr uint16_t W = 16;
  static constexpr bool BITS = true;
  static constexpr bool PACK = true;
  static constexpr bool COMPRESS = false;

  static uint32_t lane_bits(Vec<16> m) {
    constexpr Vec<16> weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t x = __builtin_bit_cast(uint8x16_t, m & weights);
    return vaddv_u8(vget_low_u8(x)) | static_cast<uint32_t>(vaddv_u8(vget_high_u8(x))) << 8;
  }

  static Block shuffle(Block b, Block pattern) {
    return __builtin_bit_cast(Block, vqtbl1q_u8(__builtin_bit_cast(uint8x16_t, b), __builtin_bit_cast(uint8x16_t, pattern)));
  }

  static uint16_t count(uint32_t x) { return static_cast<uint16_t>(__builtin_popcount(x)); }
};

}  // namespace neon

const Version NEON_VERSION = neon::steps<neon::Ops>("neon");

}  // namespace dosrt::text::lanes

#endif
