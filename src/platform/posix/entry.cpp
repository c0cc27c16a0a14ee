// Host entry: builds the DOS process image from the host's arguments and
// environment, then starts the program as DOS would.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "process/process.h"
#include "platform/platform.h"
#include "platform/posix/posix.h"

extern char** environ;

namespace {

// GNU and Debian users expect a program to answer --help and --version.
// A DOS program has no such options, and the DOS and Windows builds stay
// without them; here the answer comes before any DOS process exists, and
// only for a lone argument, which the command itself refuses anyway. So
// `doscopy --help x` is still a copy from a file named --help.
const char HELP[] =
    "Usage: doscopy SOURCE DEST\n"
    "\n"
    "Copies SOURCE to DEST as a DOS text file: every carriage return (CR) of\n"
    "SOURCE is dropped, the first Ctrl-Z ends it, and every line feed (LF) is\n"
    "written as CR LF. DEST is created, or emptied when it exists. A file with\n"
    "CR LF line ends, no other CR and no Ctrl-Z is copied unchanged.\n"
    "\n"
    "A file with CR-only line ends (classic Mac OS) becomes one line, and UTF-16\n"
    "text is not a text file for this command: convert either first, for\n"
    "example with  tr '\\r' '\\n'  or  iconv -f UTF-16 -t UTF-8.\n"
    "\n"
    "Exit status:\n"
    "  0    the copy is complete\n"
    "  1    nothing was copied; a message on standard output says why\n"
    "  3    the program could not start, or an argument cannot be passed\n"
    "  255  a read or a write failed during the copy; DEST holds its beginning\n"
    "\n"
    "doscopy --version shows the version. The manual: man doscopy\n";

const char VERSION[] = "doscopy " DOSCOPY_VERSION "\n";

// Status 0 only when every byte reached standard output: a help text cut
// short by a full disk must not pass for one that was shown.
int say(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(1, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const char failed[] = "doscopy: cannot write to standard output\n";
      ssize_t ignored = ::write(2, failed, sizeof failed - 1);
      (void)ignored;
      return 1;
    }
    text += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return say(HELP);
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return say(VERSION);
  dosrt::platform::posix::init();
  if (!dosrt::platform::posix::build_process_image(argc, argv, environ)) return dosrt::platform::STATUS_ABNORMAL;
  dosrt::_startup();
}
