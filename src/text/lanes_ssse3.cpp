// The block steps for x86-64 with SSSE3 and POPCNT: blocks of 16 bytes,
// CRs dropped by pshufb.
#include "text/lanes.h"

#if defined(__x86_64__) && defined(DOSCOPY_LANEWISE)

// Only what is defined from here to the end of the region is compiled for
// the set: every header but the two below came in above, outside it, so
// no inline function of another file is.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3,popcnt")
#endif

#define DOSCOPY_X86_SHUFFLE 1
#include "text/lanes_x86.h"

namespace dosrt::lanes {

extern const Text SSSE3_TEXT;
const Text SSSE3_TEXT = Steps<Ssse3>::text("ssse3");

}  // namespace dosrt::lanes

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
