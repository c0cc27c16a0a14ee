// The block steps for x86-64 with AVX-512 VBMI2 and VL (and AVX2 and
// POPCNT): blocks of 32 bytes, CRs dropped by vpcompressb.
#include "text/lane_region.h"

#if defined(__x86_64__) && defined(DOSCOPY_LANEWISE)

#define DOSCOPY_LANE_SET vbmi2
#define DOSCOPY_X86_SHUFFLE 1
#define DOSCOPY_X86_WIDE 1
#define DOSCOPY_X86_COMPRESS 1
DOSCOPY_LANE_REGION_BEGIN("avx2,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi2")
#include "text/lane_steps.h"
#include "text/lanes_x86.h"

namespace dosrt::text::lanes {

const Version VBMI2_VERSION = vbmi2::steps<vbmi2::Vbmi2>("vbmi2");

}  // namespace dosrt::text::lanes

DOSCOPY_LANE_REGION_END
#endif
