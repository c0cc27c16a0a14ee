#include "handle/handle.h"

namespace dosrt {

// Handles 0 to 4 are open before the process starts: the console three in
// text mode, the auxiliary device and the printer binary.
uint16_t _openfd[_nfile] = {
    MODE_TEXT | MODE_DEVICE | MODE_READ_ONLY,
    MODE_TEXT | MODE_DEVICE | MODE_WRITE_ONLY,
    MODE_TEXT | MODE_DEVICE | MODE_WRITE_ONLY,
    MODE_BINARY | MODE_DEVICE | MODE_READ_WRITE,
    MODE_BINARY | MODE_DEVICE | MODE_WRITE_ONLY,
};

uint16_t _fmode = MODE_TEXT;
uint16_t _notUmask = 0xFFFF;

}  // namespace dosrt
