// The process image of a DOS program, modelled for the Linux build: a PSP
// with its command tail, an environment block and a data segment of at
// most 64 KiB that holds the static data, the heap and the stack.
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/heap.h"
#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace dosrt::platform {

namespace {

constexpr uint16_t DOS_VERSION = 0x0005;  // 5.0
constexpr uint16_t PSP_SEGMENT = 0x0800;
constexpr uint16_t ENV_SEGMENT = 0x0700;
constexpr uint16_t DATA_SEGMENT = 0x0A00;
constexpr uint16_t MEMORY_END = 0xA000;  // 640 KiB of conventional memory
// What the DOS build's tables, messages and frame variables take.
constexpr uint16_t STATIC_DATA = 0x0800;
// Start-up's own frames sit below the argument area on the stack.
constexpr uint16_t FRAME_RESERVE = 0x0200;
constexpr uint16_t TAIL_LIMIT = 0xFFFE;

std::vector<uint8_t> tail;  // the characters, then the CR
std::vector<uint8_t> environment;
alignas(16) uint8_t data_segment_memory[0x10000];
uint32_t segment_size = sizeof data_segment_memory;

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
    say("Abnormal program termination\r\n");
    ::_exit(3);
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

uint16_t get_version() { return DOS_VERSION; }

uint16_t psp_segment() { return PSP_SEGMENT; }

uint16_t psp_word(uint16_t offset) {
  switch (offset) {
    case 0x02:
      return MEMORY_END;
    case 0x2C:
      return ENV_SEGMENT;
    default:
      return 0;
  }
}

uint16_t tail_length() { return tail.empty() ? 0 : static_cast<uint16_t>(tail.size() - 1); }

uint8_t tail_byte(uint16_t index) { return index < tail.size() ? tail[index] : '\r'; }

// Past its end the block reads as zeros, as the memory after it would.
uint8_t env_byte(uint16_t /*segment*/, uint16_t offset) {
  return offset < environment.size() ? environment[offset] : 0;
}

uint16_t data_segment() { return DATA_SEGMENT; }

uint16_t static_data_size() { return STATIC_DATA; }

void resize_block(uint16_t /*segment*/, uint16_t /*paragraphs*/) {}

void set_up_data_segment(uint32_t size, uint16_t stack_length) {
  if (size > sizeof data_segment_memory) size = sizeof data_segment_memory;
  segment_size = size;
  std::memset(data_segment_memory, 0, size);
  uint32_t heap_end = size > stack_length ? size - stack_length : 0;
  heap::init(data_segment_memory + STATIC_DATA,
             static_cast<uint16_t>(heap_end > STATIC_DATA ? heap_end - STATIC_DATA : 0));
}

uint8_t* argument_area(uint16_t stack_length, uint16_t* room) {
  *room = stack_length > FRAME_RESERVE ? static_cast<uint16_t>(stack_length - FRAME_RESERVE) : 0;
  return data_segment_memory + segment_size;
}

void* heap_alloc(uint16_t size) { return heap::alloc(size); }

void heap_free(void* block) { heap::release(block); }

}  // namespace dosrt::platform
