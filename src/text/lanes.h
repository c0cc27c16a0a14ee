// Text translation a block of 16 or 32 bytes at a time, where the machine
// has vector registers for it (SSE2 and up on x86-64, NEON on arm64). The
// steps themselves are one source (lane_steps.h) compiled once for each
// instruction set (lanes_*.cpp); which of them runs is chosen here, once,
// from what the processor reports. Elsewhere, the DOS build among them, the
// callers' word or byte step does the work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/word.h"

namespace dosrt::lanes {

inline constexpr uint8_t LF = 0x0A;
inline constexpr uint8_t CR = 0x0D;
inline constexpr uint8_t CTRL_Z = 0x1A;

// A text write goes to _write in pieces of 128 bytes, or 129 where the last
// byte is an LF that comes with its CR.
inline constexpr uint16_t PIECE = 128;

// Room a staging area needs past the end of a piece: blocks, and the
// stretches behind each LF, are stored whole and only their part before
// the end counted; the block that fills a piece may start just short of
// it and, LFs and all, take three times its width. The widest block
// (AVX2's, 32 bytes) sets it.
inline constexpr uint16_t SLACK = 96;

// The narrowest block: with fewer bytes to read the steps move nothing.
inline constexpr uint16_t BLOCK = 16;

// Where a word is eight bytes, as the position within a block needs.
#if (defined(__SSE2__) || defined(__aarch64__)) && __SIZEOF_POINTER__ >= 8 && !defined(DOSCOPY_NO_LANES)
#define DOSCOPY_LANEWISE 1
inline constexpr bool LANEWISE = true;
static_assert(word::WORDWISE);

// One set of block steps, for one instruction set.
struct Text {
  // Moves the bytes at `from` down to `to` (to <= from, the same buffer),
  // leaving out every CR, while more than a block of them is left: the last
  // byte, which may be a CR whose partner the next read brings, stays for
  // the byte step, as does a Ctrl-Z and what follows it.
  void (*drop_crs)(const uint8_t*& from, uint8_t*& to, const uint8_t* end);
  // Stages the bytes at `from` at `to`, each LF as CR LF, while the source
  // has blocks to read and the piece has not reached `full`; the staging
  // area has SLACK bytes of room past `full`. Stops as the byte step would:
  // at the first byte that brings the piece to `full` or past it.
  void (*stage_lfs)(const uint8_t*& from, const uint8_t* end, uint8_t*& to, uint8_t* full);
  // All of __write's work on a text handle: the pieces staged as above,
  // each handed to _write; its result.
  int16_t (*write_text)(int16_t fd, const uint8_t* buffer, uint16_t length);
  const char* name;
};

// Every set this build has, the best first; `usable` is false where the
// processor lacks the instructions.
struct Variant {
  const Text* text;
  bool usable;
};
inline constexpr int VARIANTS_MAX = 4;
int variants(Variant (&out)[VARIANTS_MAX]);

// The set in use: the best the processor can run, unless the build names
// one (the test builds, DOSCOPY_*_LANES). Chosen on first use.
extern const Text* chosen;
const Text& choose();
inline const Text& text() { return chosen != nullptr ? *chosen : choose(); }

inline void drop_crs(const uint8_t*& from, uint8_t*& to, const uint8_t* end) { text().drop_crs(from, to, end); }

inline void stage_lfs(const uint8_t*& from, const uint8_t* end, uint8_t*& to, uint8_t* full) {
  text().stage_lfs(from, end, to, full);
}

inline int16_t write_text(int16_t fd, const uint8_t* buffer, uint16_t length) {
  return text().write_text(fd, buffer, length);
}

#else
inline constexpr bool LANEWISE = false;

// Without vectors nothing moves here; the callers' word or byte step does it.
inline void drop_crs(const uint8_t*&, uint8_t*&, const uint8_t*) {}
inline void stage_lfs(const uint8_t*&, const uint8_t*, uint8_t*&, uint8_t*) {}
inline int16_t write_text(int16_t, const uint8_t*, uint16_t) { return 0; }
#endif

}  // namespace dosrt::lanes
