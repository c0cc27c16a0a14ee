// The block steps for x86-64 with AVX2 (and POPCNT): blocks of 32 bytes,
// CRs dropped by pshufb sixteen lanes at a time.
#include "text/lane_region.h"

#if defined(__x86_64__) && defined(DOSCOPY_LANEWISE)

#define DOSCOPY_LANE_SET avx2
#define DOSCOPY_X86_SHUFFLE 1
#define DOSCOPY_X86_WIDE 1
DOSCOPY_LANE_REGION_BEGIN("avx2,popcnt")
#include "text/lane_steps.h"
#include "text/lanes_x86.h"

namespace dosrt::text::lanes {

const Version AVX2_VERSION = avx2::steps<avx2::Avx2>("avx2");

}  // namespace dosrt::text::lanes

DOSCOPY_LANE_REGION_END
#endif
