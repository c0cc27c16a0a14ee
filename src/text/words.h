// The text steps a machine word at a time (word.h): runs without a byte to
// change move whole, and the byte steps take each CR, LF or Ctrl-Z and the
// last few bytes. They stop where the byte steps stop (text.h).
#pragma once

#include <cstdint>

#include "text/bytes.h"
#include "text/word.h"

namespace dosrt::text::words {

inline Moved drop_crs(const uint8_t* from, uint8_t* to, const uint8_t* end) {
  while (from < end) {
    while (end - from >= word::SIZE) {
      word::Word w = word::load(from);
      uint16_t n = word::before_mark(word::marks(w, CR) | word::marks(w, CTRL_Z));
      if (n != word::SIZE) {
        // Only the bytes before the CR or Ctrl-Z: behind a dropped CR, the
        // rest of the word would land on bytes not yet read.
        while (n-- != 0) *to++ = *from++;
        break;
      }
      word::store(to, w);
      to += n;
      from += n;
    }
    if (from == end) break;
    uint8_t c = *from;
    if (c == CTRL_Z || (c == CR && end - from == 1)) break;
    ++from;
    if (c != CR) *to++ = c;
  }
  return {from, to};
}

inline Moved stage_lfs(const uint8_t*, const uint8_t* from, const uint8_t* end, uint8_t* to, const uint8_t* full) {
  while (to < full && from < end) {
    // Whole words up to the next LF, none past the piece's end: the piece
    // ends on the byte that a byte at a time ends it on.
    const uint8_t* const stop = from + (end - from < full - to ? end - from : full - to);
    while (stop - from >= word::SIZE) {
      word::Word w = word::load(from);
      word::store(to, w);
      uint16_t n = word::before_mark(word::marks(w, LF));
      to += n;
      from += n;
      if (n != word::SIZE) break;
    }
    if (from == stop) break;
    uint8_t c = *from++;
    if (c == LF) *to++ = CR;
    *to++ = c;
  }
  return {from, to};
}

}  // namespace dosrt::text::words
