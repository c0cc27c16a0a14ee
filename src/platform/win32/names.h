// The runtime's names are UTF-8 and Windows names are UTF-16: the provider
// converts at its edge, so a name reaches the program as the same bytes on
// Windows as on Linux, whatever the system's ANSI code page.
#pragma once

#include <cstdint>

namespace dosrt::platform::win32 {

// The UTF-16 form of a UTF-8 (WTF-8) name, in a buffer of the provider's own
// that the next call reuses; null when the name is longer than Windows
// allows or is bytes that no Windows name gives.
const wchar_t* wide_name(const char* name);

// How many bytes the UTF-8 form of `count` UTF-16 units takes, and the
// conversion into a buffer with that room. An unpaired surrogate, which no
// UTF-8 text can hold, gets the three bytes of its code point (WTF-8), so
// that the name comes back unchanged.
uint32_t utf8_size(const wchar_t* text, uint32_t count);
void to_utf8(const wchar_t* text, uint32_t count, uint8_t* out, uint32_t room);

}  // namespace dosrt::platform::win32
