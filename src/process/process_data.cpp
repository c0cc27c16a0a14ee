/*
 * Process-wide start-up state: DOS version, PSP and environment segments, stack and heap sizes,
 * and the argument vectors.
 */
#include "process/process.h"

namespace dosrt {

uint16_t _psp = 0;
uint16_t _version = 0;
uint8_t _osmajor = 0;
uint8_t _osminor = 0;
uint16_t _envseg = 0;
uint16_t _envLng = 0;
uint16_t _stklen = 0x1000;
uint16_t _heaplen = 0;
int16_t _argc = 0;
char** _argv = nullptr;
int16_t _C0argc = 0;
char** _C0argv = nullptr;
char** _C0environ = nullptr;

}  // namespace dosrt
