// The choice among the versions of the block steps this build has, one for
// each instruction set (lanes_*.cpp): made once, on first use, from what
// the processor reports. (The tests set `chosen` themselves, to run each
// version the processor has.)
#include "text/lanes.h"

#if defined(DOSCOPY_LANEWISE)

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace dosrt::text::lanes {

#if defined(__x86_64__)

namespace {

struct Cpu {
  bool ssse3, avx2, vbmi2;
};

// cpuid, and for AVX2 whether the system saves the upper halves of the
// registers (XCR0's SSE and AVX bits) too; for AVX-512, the mask
// registers and the upper registers as well (XCR0's bits 5 to 7).
Cpu cpu() {
  unsigned a, b, c, d;
  Cpu has{false, false, false};
  if (!__get_cpuid(1, &a, &b, &c, &d)) return has;
  bool popcnt = c & bit_POPCNT;
  has.ssse3 = popcnt && (c & bit_SSSE3);
  if (!popcnt || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return has;
  unsigned xcr0_low, xcr0_high;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 6) != 6) return has;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return has;
  has.avx2 = b & bit_AVX2;
  has.vbmi2 = has.avx2 && (xcr0_low & 0xE0) == 0xE0 && (b & bit_AVX512F) && (b & bit_AVX512BW) &&
              (b & bit_AVX512VL) && (c & bit_AVX512VBMI2);
  return has;
}

}  // namespace

int versions(Candidate (&out)[VERSIONS_MAX]) {
  Cpu has = cpu();
  out[0] = {&VBMI2_VERSION, has.vbmi2};
  out[1] = {&AVX2_VERSION, has.avx2};
  out[2] = {&SSSE3_VERSION, has.ssse3};
  out[3] = {&SSE2_VERSION, true};
  out[4] = {&GENERIC_VERSION, true};
  return 5;
}

#elif defined(__aarch64__)

int versions(Candidate (&out)[VERSIONS_MAX]) {
  out[0] = {&NEON_VERSION, true};
  out[1] = {&GENERIC_VERSION, true};
  return 2;
}

#endif

const Version* chosen = nullptr;

const Version& choose() {
  Candidate all[VERSIONS_MAX];
  int n = versions(all);
  for (int i = 0; chosen == nullptr && i < n; ++i) {
    if (all[i].runs) chosen = all[i].version;
  }
  return *chosen;
}

}  // namespace dosrt::text::lanes

#endif
