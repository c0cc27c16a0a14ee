/*
 * Reads a path's DOS attribute word through the platform, returning it, or -1 after __IOERROR
 * records the failure.
 */
#include "platform/platform.h"
#include "handle/handle.h"

namespace dosrt {

// Only function 0, get attributes, exists here.
int16_t _chmod(const char* path, int16_t function) {
  if (function != 0) return __IOERROR(platform::dos::INVALID_FUNCTION);
  uint16_t attributes;
  uint16_t code = platform::get_attributes(path, &attributes);
  // The platform's nonzero code goes to __IOERROR as is.
  if (code != 0) return __IOERROR(static_cast<int16_t>(code));
  return static_cast<int16_t>(attributes);
}

}  // namespace dosrt
