// What a copy must produce, written as plainly as possible and kept apart
// from the command's own code: every CR dropped, the first Ctrl-Z ends the
// source, every LF goes out as CR LF, nothing else changes.
#pragma once

#include <string>

#include "command/messages.h"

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

// The command's three messages (command/messages.h, the one place they are
// written) as they reach the console or a redirected file: the line ends
// in CR LF.
inline const std::string USAGE_LINE = expected_copy(dosrt::USAGE);
inline const std::string NO_INFILE_LINE = expected_copy(dosrt::NO_INFILE);
inline const std::string NO_OUTFILE_LINE = expected_copy(dosrt::NO_OUTFILE);

// A plain source: numbered lines ending in LF.
inline std::string numbered_lines(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "line " + std::to_string(i) + " of the source\n";
  return s;
}

}  // namespace e2e
