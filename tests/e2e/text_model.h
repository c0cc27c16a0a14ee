// What a copy must produce, written as plainly as possible and kept apart
// from the command's own code: every CR dropped, the first Ctrl-Z ends the
// source, every LF goes out as CR LF, nothing else changes.
#pragma once

#include <string>

namespace e2e {

inline std::string expected_copy(const std::string& source) {
  std::string out;
  for (char c : source) {
    if (c == '\x1a') break;
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A plain source: numbered lines ending in LF.
inline std::string numbered_lines(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "line " + std::to_string(i) + " of the source\n";
  return s;
}

}  // namespace e2e
