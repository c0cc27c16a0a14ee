/*
 * Exit hooks start as _exitnop until setvbuf or _PARSEMODE install real routines.
 */
#include "stream/stream.h"

namespace dosrt {

void _exitnop() {}

ExitHook _exitbuf = _exitnop;
ExitHook _exitfopen = _exitnop;
ExitHook _exitopen = _exitnop;

}  // namespace dosrt
