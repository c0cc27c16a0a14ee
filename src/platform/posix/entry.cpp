// Host entry: builds the DOS process image from the host's arguments and
// environment, then starts the program as DOS would.
#include "command/process.h"
#include "platform/posix/posix.h"

extern char** environ;

int main(int argc, char** argv) {
  dosrt::platform::posix::init();
  if (!dosrt::platform::posix::build_process_image(argc, argv, environ)) return 3;
  dosrt::_startup();
}
