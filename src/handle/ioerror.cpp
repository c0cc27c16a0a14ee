/*
 * Turns a DOS error code into the runtime's error state: __IOERROR records the code in _doserrno
 * and its mapped number in errno_, then returns -1 for callers to pass straight on.
 */
#include "handle/handle.h"

namespace dosrt {

int16_t errno_ = 0;
int16_t _doserrno = 0;

// Error number for each DOS error code 0 to 88; -1 where none fits.
const int8_t _dosErrorToSV[LAST_DOS_CODE + 1] = {
    0,  19, 2,  2,  4,  5,  6,  8,  8,  8,   // 0-9
    20, 21, 5,  19, -1, 22, 5,  17, 2,  -1,  // 10-19
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  // 20-29
    -1, -1, 5,  5,  -1, -1, -1, -1, -1, -1,  // 30-39
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  // 40-49
    15, -1, 35, 2,  -1, 15, -1, -1, -1, -1,  // 50-59
    19, -1, -1, 2,  2,  5,  15, 2,  -1, -1,  // 60-69
    -1, 19, -1, -1, -1, -1, -1, -1, -1, -1,  // 70-79
    35, -1, -1, -1, -1, 35, -1, 19, -1,      // 80-88
};

int16_t __IOERROR(int16_t dos_code) {
  uint16_t code = static_cast<uint16_t>(dos_code);
  // A negative code wraps to a large unsigned value and lands here too: -5 becomes 65531, recorded
  // as 87.
  if (code > LAST_DOS_CODE) code = DOS_INVALID_PARAMETER;
  _doserrno = static_cast<int16_t>(code);
  errno_ = _dosErrorToSV[code];
  return -1;
}

}  // namespace dosrt
