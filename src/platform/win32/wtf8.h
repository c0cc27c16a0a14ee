// UTF-16 names as bytes, and back. Windows names are sequences of 16-bit
// units that need not be valid UTF-16: a surrogate may stand alone. Such a
// unit is written as the three bytes UTF-8 would give its code point
// (WTF-8), so every Windows name has a byte form, and reading that form back
// gives the very same units. Byte strings that no Windows name gives
// (invalid UTF-8, a surrogate pair spelled as two halves) are refused, not
// mended: a mended name would be another file's.
//
// Templates over the unit type: wchar_t on Windows, char16_t in the tests.
#pragma once

#include <cstdint>

namespace dosrt::platform::win32::wtf8 {

inline bool high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The bytes of `count` units, written to `out` when it is not null; returns
// how many there are.
template <typename Unit>
uint32_t encode(const Unit* text, uint32_t count, uint8_t* out) {
  uint32_t size = 0;
  auto put = [&](uint32_t byte) {
    if (out != nullptr) out[size] = static_cast<uint8_t>(byte);
    ++size;
  };
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t c = static_cast<uint16_t>(text[i]);
    if (high_surrogate(c) && i + 1 < count && low_surrogate(static_cast<uint16_t>(text[i + 1]))) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(text[++i]) - 0xDC00);
    }
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | (c >> 6));
      put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      put(0xE0 | (c >> 12));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    } else {
      put(0xF0 | (c >> 18));
      put(0x80 | ((c >> 12) & 0x3F));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    }
  }
  return size;
}

// The units of a zero-terminated byte string, zero included, into `out`
// with room for `room` units. False when the bytes are no name's form or do
// not fit.
template <typename Unit>
bool decode(const char* name, Unit* out, uint32_t room) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(name);
  uint32_t n = 0;
  bool after_high = false;  // the last unit written was a lone high surrogate
  for (;;) {
    uint32_t c = *p++;
    uint32_t extra = 0;
    uint32_t least = 0;
    if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, least = 0x10000, c &= 0x07;
    } else if (c >= 0xE0) {
      if (c > 0xEF) return false;
      extra = 2, least = 0x800, c &= 0x0F;
    } else if (c >= 0xC0) {
      extra = 1, least = 0x80, c &= 0x1F;
    } else if (c >= 0x80) {
      return false;  // a continuation byte with nothing before it
    }
    for (uint32_t k = 0; k < extra; ++k) {
      if ((*p & 0xC0) != 0x80) return false;
      c = (c << 6) | (*p++ & 0x3F);
    }
    if (c < least || c > 0x10FFFF) return false;  // an overlong form, or past Unicode
    // A pair written as two halves: the name would read back as the pair's
    // four-byte form, another string.
    if (after_high && low_surrogate(c)) return false;
    after_high = high_surrogate(c);
    uint32_t units = c >= 0x10000 ? 2 : 1;
    if (room - n < units) return false;
    if (units == 2) {
      out[n++] = static_cast<Unit>(0xD800 + ((c - 0x10000) >> 10));
      out[n++] = static_cast<Unit>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[n++] = static_cast<Unit>(c);
    }
    if (c == 0) return true;
  }
}

}  // namespace dosrt::platform::win32::wtf8
