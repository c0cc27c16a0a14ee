// The block steps for x86-64 with AVX2 (and POPCNT): blocks of 32 bytes,
// CRs dropped by pshufb sixteen lanes at a time.
#include "stream/handle.h"
#include "stream/lanes.h"

#if defined(__x86_64__) && defined(DOSCOPY_LANEWISE)

// Everything defined from here to the end of the region may use the set;
// only this file's own functions are, so no other file's code is compiled
// for it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif

#define DOSCOPY_X86_SHUFFLE 1
#define DOSCOPY_X86_WIDE 1
#include "stream/lanes_x86.h"

namespace dosrt::lanes {

extern const Text AVX2_TEXT;
const Text AVX2_TEXT = Steps<Avx2>::text("avx2");

}  // namespace dosrt::lanes

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
