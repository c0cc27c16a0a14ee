// The text steps a block of 16 or 32 bytes at a time, where the machine has
// vector registers for it (SSE2 and up on x86-64, NEON on arm64). The steps
// themselves are one source (lane_steps.h) compiled once for each
// instruction set, each in a file of its own (lanes_*.cpp); which of them
// runs is chosen here (lanes.cpp), once, on first use, from what the
// processor reports. Each version ends with the word and
// byte steps for what its blocks leave, and so stops where they stop
// (text.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/bytes.h"
#include "text/word.h"
#include "text/words.h"

namespace dosrt::text::lanes {

// Room a staging area needs past the end of a piece: blocks, and the
// stretches behind each LF, are stored whole and only their part before
// the end counted; the block that fills a piece may start just short of
// it and, LFs and all, take three times its width. The widest blocks
// (AVX2's and VBMI2's, 32 bytes) set it.
inline constexpr uint16_t SLACK = 96;

// Where a word is eight bytes, as the position within a block needs.
#if (defined(__SSE2__) || defined(__aarch64__)) && __SIZEOF_POINTER__ >= 8 && !defined(DOSCOPY_NO_LANES)
#define DOSCOPY_LANEWISE 1
inline constexpr bool LANEWISE = true;
static_assert(word::WORDWISE);

// One version of the block steps, for one instruction set: the two steps
// of text.h, and the set's name.
struct Version {
  Moved (*drop_crs)(const uint8_t* from, uint8_t* to, const uint8_t* end);
  Moved (*stage_lfs)(const uint8_t* start, const uint8_t* from, const uint8_t* end, uint8_t* to,
                     const uint8_t* full);
  const char* name;
};

// Each set's version, defined in its own file (lanes_*.cpp). Declared here,
// where each definition sees them, for the sake of their linkage: a const
// at namespace scope that was never declared extern is its file's alone.
extern const Version GENERIC_VERSION;
#if defined(__x86_64__)
extern const Version SSE2_VERSION;
extern const Version SSSE3_VERSION;
extern const Version AVX2_VERSION;
extern const Version VBMI2_VERSION;
#elif defined(__aarch64__)
extern const Version NEON_VERSION;
#endif

// A version this build has, and whether the processor has its
// instructions.
struct Candidate {
  const Version* version;
  bool runs;
};
// Every version this build has, the best first.
inline constexpr int VERSIONS_MAX = 5;
int versions(Candidate (&out)[VERSIONS_MAX]);

// The version in use: the best the processor can run, chosen on first use.
// (The tests set it themselves, to run each version the processor has.)
extern const Version* chosen;
const Version& choose();
inline const Version& version() { return chosen != nullptr ? *chosen : choose(); }

inline Moved drop_crs(const uint8_t* from, uint8_t* to, const uint8_t* end) {
  return version().drop_crs(from, to, end);
}

inline Moved stage_lfs(const uint8_t* start, const uint8_t* from, const uint8_t* end, uint8_t* to,
                       const uint8_t* full) {
  return version().stage_lfs(start, from, end, to, full);
}

#else
inline constexpr bool LANEWISE = false;
#endif

}  // namespace dosrt::text::lanes
