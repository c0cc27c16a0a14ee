// The frame's process-wide values, put back to their load-time values
// before every test like the rest of the runtime's state.
#pragma once

#include "fake/fake_test.h"

namespace frame_state {

inline const bool remembered = [] {
  fake::remember(dosrt::_psp);
  fake::remember(dosrt::_version);
  fake::remember(dosrt::_osmajor);
  fake::remember(dosrt::_osminor);
  fake::remember(dosrt::_envseg);
  fake::remember(dosrt::_envLng);
  fake::remember(dosrt::_stklen);
  fake::remember(dosrt::_heaplen);
  fake::remember(dosrt::_argc);
  fake::remember(dosrt::_argv);
  fake::remember(dosrt::_C0argc);
  fake::remember(dosrt::_C0argv);
  fake::remember(dosrt::_C0environ);
  return true;
}();

// An environment block as DOS 3.0 and later lays it out.
inline std::string environment_block(const std::vector<std::string>& strings, const std::string& path) {
  std::string block;
  for (const std::string& s : strings) block += s + '\0';
  if (strings.empty()) block += '\0';
  block += '\0';
  block += std::string("\x01\x00", 2);
  return block + path + '\0';
}

}  // namespace frame_state
