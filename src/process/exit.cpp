#include "process/process.h"
#include "platform/platform.h"
#include "stream/stream.h"

namespace dosrt {

void exit(int16_t status) {
  _exitbuf();
  _exitfopen();
  _exitopen();
  _exit(status);
}

// DOS keeps only the low 8 bits of the status.
void _exit(int16_t status) { platform::terminate(static_cast<uint8_t>(status)); }

}  // namespace dosrt
