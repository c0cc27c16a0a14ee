// Whether a name lies in the named-pipe namespace: \\.\pipe\..., \\?\pipe\...,
// or \\server\pipe\... for another machine's pipes, with either slash and in
// any case of letters. Opening such a name, even only to ask about it, takes
// up one of the pipe's instances, so the provider opens it once, for the copy.
//
// A template over the unit type: wchar_t on Windows, char16_t in the tests.
#pragma once

namespace dosrt::platform::win32 {

template <typename Unit>
bool pipe_name(const Unit* name) {
  auto slash = [](Unit c) { return c == '\\' || c == '/'; };
  if (!slash(name[0]) || !slash(name[1])) return false;
  const Unit* p = name + 2;
  while (*p != 0 && !slash(*p)) ++p;  // the ".", "?" or server
  if (*p == 0 || p == name + 2) return false;
  ++p;
  const char word[] = "pipe";
  for (int i = 0; i < 4; ++i, ++p) {
    if ((*p | 0x20) != word[i]) return false;
  }
  return slash(*p);
}

}  // namespace dosrt::platform::win32
