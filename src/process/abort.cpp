#include "process/process.h"
#include "platform/platform.h"

namespace dosrt {

// Straight to DOS: the streams may be in any state, or not set up at all.
void abort() {
  uint16_t written;
  platform::write_handle(2, platform::ABNORMAL_TERMINATION, sizeof platform::ABNORMAL_TERMINATION - 1, &written);
  _exit(ABORTED);
}

}  // namespace dosrt
