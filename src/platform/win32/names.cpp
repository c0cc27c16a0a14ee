#include "platform/win32/names.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace dosrt::platform::win32 {

namespace {
// The longest name Windows takes, with the \\?\ form, and its zero.
constexpr int WIDE_NAME_ROOM = 32768;
wchar_t wide_buffer[WIDE_NAME_ROOM];
}  // namespace

const wchar_t* wide_name(const char* name) {
  if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wide_buffer, WIDE_NAME_ROOM) == 0) return nullptr;
  return wide_buffer;
}

uint32_t utf8_size(const wchar_t* text, uint32_t count) {
  if (count == 0) return 0;
  int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
  return size > 0 ? static_cast<uint32_t>(size) : 0;
}

void to_utf8(const wchar_t* text, uint32_t count, uint8_t* out, uint32_t room) {
  if (count == 0) return;
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count), reinterpret_cast<char*>(out),
                      static_cast<int>(room), nullptr, nullptr);
}

}  // namespace dosrt::platform::win32
