// The block steps for x86-64 with SSSE3 and POPCNT: blocks of 16 bytes,
// CRs dropped by pshufb.
#include "text/lane_region.h"

#if defined(__x86_64__) && defined(DOSCOPY_LANEWISE)

#define DOSCOPY_LANE_SET ssse3
#define DOSCOPY_X86_SHUFFLE 1
DOSCOPY_LANE_REGION_BEGIN("ssse3,popcnt")
#include "text/lane_steps.h"
#include "text/lanes_x86.h"

namespace dosrt::text::lanes {

const Version SSSE3_VERSION = ssse3::steps<ssse3::Ssse3>("ssse3");

}  // namespace dosrt::text::lanes

DOSCOPY_LANE_REGION_END
#endif
