// The block steps on the compiler's generic vectors alone: lane compares,
// the any-lane test and the word search, as a machine without lane bits
// runs them. Every machine with lanes has them; none chooses them while it
// has a better set, but the tests and the fuzz target run them everywhere.
#include "text/lane_region.h"

#if defined(DOSCOPY_LANEWISE)

#define DOSCOPY_LANE_SET generic
#include "text/lane_steps.h"

namespace dosrt::text::lanes {

namespace generic {

struct Ops {
  static constexpr uint16_t W = 16;
  static constexpr bool BITS = false;
  static constexpr bool PACK = false;
  static constexpr bool COMPRESS = false;
  static uint32_t lane_bits(Vec<16>) { return 0; }
  static uint16_t count(uint32_t) { return 0; }
};

}  // namespace generic

const Version GENERIC_VERSION = generic::steps<generic::Ops>("generic");

}  // namespace dosrt::text::lanes

#endif
