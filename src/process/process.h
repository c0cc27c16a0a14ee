// The process frame: start-up, the command's entry and the ways a process
// ends.
#pragma once

#include <cstdint>

namespace dosrt {

extern uint16_t _psp;
extern uint16_t _version;  // as DOS reports it: major in the low byte
extern uint8_t _osmajor;
extern uint8_t _osminor;
extern uint16_t _envseg;
extern uint16_t _envLng;
// The DOS entry routine reads these two and calls _startup by the names in
// data_segment.h.
extern uint16_t _stklen asm("dosrt_stklen");
extern uint16_t _heaplen asm("dosrt_heaplen");
extern int16_t _argc;
extern char** _argv;
extern int16_t _C0argc;
extern char** _C0argv;
extern char** _C0environ;

[[noreturn]] void _startup() asm("dosrt_startup");
void _setupargv();

int16_t main(int16_t argc, char** argv, char** envp);

// The status of a process that abort() ends: it could not start, or could
// not go on.
inline constexpr int16_t ABORTED = 3;

[[noreturn]] void exit(int16_t status);
[[noreturn]] void _exit(int16_t status);
[[noreturn]] void abort();

}  // namespace dosrt
