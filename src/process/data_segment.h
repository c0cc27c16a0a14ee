// How start-up sizes the data segment. The DOS entry routine applies the
// same rule before any compiled code runs, since it must put the stack
// where start-up will keep it; so the assembler reads this too, hence plain
// macros beside the C++ names.
#pragma once

// The least stack a program gets, whatever _stklen asks.
#define DOSRT_MIN_STACK 0x200
// With no heap length the data segment takes the whole memory block, but
// no more than 64 KiB: 0x1000 paragraphs.
#define DOSRT_SEGMENT_PARAGRAPHS 0x1000

// The names the entry routine reaches, as the linker sees them (process.h
// gives the C++ declarations these names).
#define DOSRT_STKLEN_SYMBOL dosrt_stklen
#define DOSRT_HEAPLEN_SYMBOL dosrt_heaplen
#define DOSRT_STARTUP_SYMBOL dosrt_startup

#ifndef __ASSEMBLER__
#include <cstdint>

namespace dosrt {
inline constexpr uint16_t MIN_STACK = DOSRT_MIN_STACK;
inline constexpr uint16_t SEGMENT_PARAGRAPHS = DOSRT_SEGMENT_PARAGRAPHS;
}  // namespace dosrt
#endif
