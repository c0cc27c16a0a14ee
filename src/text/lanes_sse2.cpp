// The block steps for every x86-64, with SSE2 alone: blocks of 16 bytes,
// lane bits, no shuffle by a computed pattern, so CRs dropped by storing
// the stretches between them again.
#include "text/lane_region.h"

#if defined(__x86_64__) && defined(DOSCOPY_LANEWISE)

#define DOSCOPY_LANE_SET sse2
#include "text/lane_steps.h"
#include "text/lanes_x86.h"

namespace dosrt::text::lanes {

const Version SSE2_VERSION = sse2::steps<sse2::Sse2>("sse2");

}  // namespace dosrt::text::lanes

#endif
