// The process image of a DOS program, modelled for the Linux build: the
// command tail and the environment block (the rest of the model is shared
// with the Windows build, in platform/segment.cpp).
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace dosrt::platform {

namespace {

constexpr uint16_t TAIL_LIMIT = 0xFFFE;

std::vector<uint8_t> tail;  // the characters, then the CR
std::vector<uint8_t> environment;

bool needs_quotes(const char* arg) {
  return *arg == '\0' || std::strpbrk(arg, " \t\r") != nullptr;
}

void say(const char* text) {
  ssize_t ignored = ::write(2, text, std::strlen(text));
  (void)ignored;
}

}  // namespace

namespace posix {

bool build_process_image(int argc, char** argv, char** envp) {
  tail.clear();
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    size_t length = std::strlen(arg);
    bool quoted = needs_quotes(arg);
    // Inside quotes a final backslash would join the closing quote, and an
    // empty argument vanishes in any tail: neither can reach the program.
    if (length == 0 || (quoted && arg[length - 1] == '\\')) {
      say("doscopy: an argument that is empty, or that holds a blank, tab or carriage return and ends in a "
          "backslash, cannot be passed in a DOS command line\n");
      return false;
    }
    if (i > 1) tail.push_back(' ');
    if (quoted) tail.push_back('"');
    for (const char* p = arg; *p != '\0'; ++p) {
      if (*p == '"') tail.push_back('\\');
      tail.push_back(static_cast<uint8_t>(*p));
    }
    if (quoted) tail.push_back('"');
  }
  if (tail.size() > TAIL_LIMIT) {
    say(ABNORMAL_TERMINATION);
    ::_exit(STATUS_ABNORMAL);
  }
  tail.push_back('\r');

  environment.clear();
  for (char** e = envp; e != nullptr && *e != nullptr; ++e) {
    // An empty string would end the block early: DOS has no way to hold one.
    if (**e == '\0') continue;
    environment.insert(environment.end(), *e, *e + std::strlen(*e) + 1);
  }
  if (environment.empty()) environment.push_back(0);  // one empty string
  environment.push_back(0);                            // closes the list
  environment.push_back(1);                            // one string follows
  environment.push_back(0);
  const char* path = argc > 0 ? argv[0] : "";
  environment.insert(environment.end(), path, path + std::strlen(path) + 1);
  return true;
}

}  // namespace posix

uint16_t tail_length() { return tail.empty() ? 0 : static_cast<uint16_t>(tail.size() - 1); }

uint8_t tail_byte(uint16_t index) { return index < tail.size() ? tail[index] : '\r'; }

// Past its end the block reads as zeros, as the memory after it would.
uint8_t env_byte(uint16_t /*segment*/, uint16_t offset) {
  return offset < environment.size() ? environment[offset] : 0;
}

}  // namespace dosrt::platform
