// The block steps for x86-64 with SSSE3 and POPCNT: blocks of 16 bytes, CRs dropped by pshufb.
#include "stream/handle.h"
#include "stream/lanes.h"

#if defined(__x86_64__) && defined(DOSCOPY_LANEWISE)

// Everything defined from here to the end of the region may use the set;
// only this file's own functions are, so no other file's code is compiled
// for it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3,popcnt")
#endif

#define DOSCOPY_X86_SHUFFLE 1
#include "stream/lanes_x86.h"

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
