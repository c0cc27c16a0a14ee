// Host entry: hands the host's arguments to the command and ends through
// the runtime's exit processing.
#include "command/process.h"
#include "platform/posix.h"
#include "stream/stream.h"

int main(int argc, char** argv) {
  dosrt::platform::posix::init();
  dosrt::_setupio();
  dosrt::exit(dosrt::main(static_cast<int16_t>(argc), argv, nullptr));
}
