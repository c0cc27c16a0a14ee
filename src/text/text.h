// The two text steps, as plain functions on buffers, and the one place that
// chooses which version of them a build runs: the block steps where the
// machine has vector registers (lanes.h, chosen on their first use from
// what the processor reports), a word at a time where a word is eight bytes
// (words.h), a byte at a time elsewhere, the DOS build among them
// (bytes.h). Every version stops exactly where the byte version stops.
//
// Each step returns where it stopped (bytes.h's Moved): the first source
// byte it left, and the end of what it wrote.
//
// drop_crs moves the bytes at `from` down to `to`, leaving out every CR:
// within one buffer (to <= from), or to another that has room for as many
// bytes as lie from `from` to `end`. Either way it stores nothing past the
// place that many bytes would take, and reads nothing it has stored. It
// stops at a Ctrl-Z, and at a CR that is the last byte, whose LF the next
// read may bring; otherwise at `end`.
//
// stage_lfs copies the bytes at `from` to `to`, each LF as CR LF, while the
// source lasts and `to` is short of `full`: it stops after the byte that
// brings `to` to `full` or, an LF's CR LF, one past it. The area at `to`
// must have SLACK bytes of room past `full`, which the block steps may
// store into and not count. `start`, at or before `from`, is where the
// source begins: its bytes from there on may be read again.
#pragma once

#include <cstdint>

#include "text/bytes.h"
#include "text/lanes.h"
#include "text/words.h"

namespace dosrt::text {

inline constexpr uint16_t SLACK = lanes::LANEWISE ? lanes::SLACK : 1;

// Whether the steps go by blocks here: then a read gains from dropping CRs
// on the way from where the provider read ahead, and a write from staging a
// whole buffer where the provider gathers (platform.h's view and room).
// Elsewhere (the DOS program, 32-bit hosts) they work on their own buffers.
inline constexpr bool BLOCKWISE = lanes::LANEWISE;

inline Moved drop_crs(const uint8_t* from, uint8_t* to, const uint8_t* end) {
#if defined(DOSCOPY_LANEWISE)
  return lanes::drop_crs(from, to, end);
#else
  if constexpr (word::WORDWISE) return words::drop_crs(from, to, end);
  return bytes::drop_crs(from, to, end);
#endif
}

inline Moved stage_lfs(const uint8_t* start, const uint8_t* from, const uint8_t* end, uint8_t* to,
                       const uint8_t* full) {
#if defined(DOSCOPY_LANEWISE)
  return lanes::stage_lfs(start, from, end, to, full);
#else
  if constexpr (word::WORDWISE) return words::stage_lfs(start, from, end, to, full);
  return bytes::stage_lfs(start, from, end, to, full);
#endif
}

}  // namespace dosrt::text
