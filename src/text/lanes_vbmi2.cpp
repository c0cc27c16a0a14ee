// The block steps for x86-64 with AVX-512 VBMI2 and VL (and AVX2 and
// POPCNT): blocks of 32 bytes, CRs dropped by vpcompressb.
#include "text/lanes.h"

#if defined(__x86_64__) && defined(DOSCOPY_LANEWISE)

// Only what is defined from here to the end of the region is compiled for
// the set: every header but the two below came in above, outside it, so
// no inline function of another file is.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi2"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi2")
#endif

#define DOSCOPY_X86_SHUFFLE 1
#define DOSCOPY_X86_WIDE 1
#define DOSCOPY_X86_COMPRESS 1
#include "text/lanes_x86.h"

namespace dosrt::lanes {

extern const Text VBMI2_TEXT;
const Text VBMI2_TEXT = Steps<Vbmi2>::text("vbmi2");

}  // namespace dosrt::lanes

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
