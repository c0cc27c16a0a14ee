// What the file of each block version (lanes_*.cpp) includes first:
// every header the steps use, so that each comes in here, before any
// instruction-set region, and none of their inline functions is compiled
// for a set. A set beyond the machine's baseline (SSSE3, AVX2, AVX-512
// VBMI2) then opens its region, DOSCOPY_LANE_REGION_BEGIN with the set's
// instructions as GCC's target attribute names them, and closes it with
// DOSCOPY_LANE_REGION_END: every function defined between the two is
// compiled for the set.
//
// A region rather than the set's flags on its whole file: those would
// compile the word and byte steps that every block step ends with
// (words.h, bytes.h) for the set too, and of the copies of an inline
// function in several files the linker keeps any one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/bytes.h"
#include "text/lanes.h"
#include "text/word.h"
#include "text/words.h"

#define DOSCOPY_PRAGMA(words) _Pragma(#words)
#if defined(__clang__)
#define DOSCOPY_LANE_REGION_BEGIN(targets) \
  DOSCOPY_PRAGMA(clang attribute push(__attribute__((target(targets))), apply_to = function))
#define DOSCOPY_LANE_REGION_END DOSCOPY_PRAGMA(clang attribute pop)
#else
#define DOSCOPY_LANE_REGION_BEGIN(targets) DOSCOPY_PRAGMA(GCC push_options) DOSCOPY_PRAGMA(GCC target(targets))
#define DOSCOPY_LANE_REGION_END DOSCOPY_PRAGMA(GCC pop_options)
#endif
