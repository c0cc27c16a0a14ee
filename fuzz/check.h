// What every fuzz target includes first: the runtime's headers before any
// standard header (the runtime names a constant EOF, which <cstdio> makes a
// macro), the recording fake platform, and CHECK, which reports a mismatch
// with the model and stops the run so that libFuzzer keeps the input.
#pragma once

#include "process/process.h"
#include "platform/platform.h"
#include "handle/handle.h"
#include "stream/stream.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake/fake_platform.h"

#define CHECK(cond, ...)                                                     \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::fprintf(stderr, "%s:%d: CHECK(%s) failed: ", __FILE__, __LINE__, #cond); \
      std::fprintf(stderr, __VA_ARGS__);                                     \
      std::fprintf(stderr, "\nplatform calls:\n%s\n", fake::dump().c_str()); \
      std::abort();                                                          \
    }                                                                        \
  } while (0)

namespace fuzz {

// Random bytes made dense in the bytes the text conventions care about.
inline std::string text_bytes(const std::vector<uint8_t>& raw) {
  std::string out;
  out.reserve(raw.size());
  for (uint8_t b : raw) {
    switch (b & 7) {
      case 0:
      case 1:
        out += '\r';
        break;
      case 2:
        out += '\n';
        break;
      case 3:
        out += (b >> 3) % 4 == 0 ? '\x1a' : 'z';
        break;
      default:
        out += static_cast<char>(b);
    }
  }
  return out;
}

}  // namespace fuzz
