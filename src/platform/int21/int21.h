// What the INT 21h provider and its real-mode entry routine agree on. Read
// by the assembler too, hence plain macros besides the C++ names.
#pragma once

// Bytes at the very top of the data segment kept for the argument strings
// and vector. A DOS command tail has at most 126 characters and the program
// path at most 125, but pointers are 4 bytes wide in this build: up to 64
// argument pointers and the strings need a little over 512 bytes.
#define DOSRT_ARGUMENT_AREA 0x400

#ifndef __ASSEMBLER__
#include <cstdint>

namespace dosrt::platform::int21 {
inline constexpr uint16_t ARGUMENT_AREA = DOSRT_ARGUMENT_AREA;
}  // namespace dosrt::platform::int21
#endif
