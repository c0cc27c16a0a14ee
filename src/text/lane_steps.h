// The block steps of the text translation, one source for every machine
// that has vector registers: templates over a set of lane operations `O`,
// split by job into three headers:
//   lane_ops.h     the primitives and the shuffle tables
//   lane_drop.h    dropping CRs (Drop<O>)
//   lane_stage.h   staging LFs as CR LF (Stage<O>)
//
// Each instruction set's file (lanes_*.cpp) compiles its own copy, in a
// namespace of its own that it names first (DOSCOPY_LANE_SET), so no two
// sets share a symbol and the linker never hands a machine without AVX2 a
// function compiled with it. This header and those three include nothing:
// what they use (lanes.h and the headers it brings) the set's file
// includes before its instruction-set region, where nothing else is
// compiled for the set (lane_region.h); without it they do not compile.
//
// What a set of lane operations gives:
//   W          the bytes of its widest block (16 or 32), 3W at most SLACK
//   BITS       whether lane_bits() exists: one bit per lane, lane 0 lowest
//   PACK       whether shuffle() exists: lanes picked by a pattern of lane
//              numbers (pshufb, tbl)
//   COMPRESS   whether compress() exists: the lanes a mask keeps, packed to
//              the front in one instruction (AVX-512 VBMI2's vpcompressb)
//   lane_bits(Vec<16>), lane_bits(Vec<W>), shuffle(Block, Block), count(bits)
#pragma once

#if !defined(DOSCOPY_LANE_SET)
#error "a set's file names its namespace (DOSCOPY_LANE_SET) before it includes lane_steps.h"
#endif

#include "text/lane_ops.h"
#include "text/lane_drop.h"
#include "text/lane_stage.h"

namespace dosrt::text::lanes::DOSCOPY_LANE_SET {

// The set's version of the two steps, as text.h runs them.
template <class O>
constexpr Version steps(const char* name) {
  return {Drop<O>::drop_crs, Stage<O>::stage_lfs, name};
}

}  // namespace dosrt::text::lanes::DOSCOPY_LANE_SET
