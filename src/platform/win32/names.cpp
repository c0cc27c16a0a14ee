#include "platform/win32/names.h"

#include "platform/win32/wtf8.h"

namespace dosrt::platform::win32 {

namespace {
// The longest name Windows takes, with the \\?\ form, and its zero.
constexpr uint32_t WIDE_NAME_ROOM = 32768;
wchar_t wide_buffer[WIDE_NAME_ROOM];
}  // namespace

const wchar_t* wide_name(const char* name) {
  return wtf8::decode(name, wide_buffer, WIDE_NAME_ROOM) ? wide_buffer : nullptr;
}

uint32_t utf8_size(const wchar_t* text, uint32_t count) { return wtf8::encode(text, count, nullptr); }

void to_utf8(const wchar_t* text, uint32_t count, uint8_t* out, uint32_t /*room*/) {
  wtf8::encode(text, count, out);
}

}  // namespace dosrt::platform::win32
