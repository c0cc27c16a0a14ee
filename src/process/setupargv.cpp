#include "process/process.h"
#include "platform/platform.h"

namespace dosrt {

namespace {

constexpr uint16_t PATH_LIMIT = 126;  // the path's zero must lie within this

// The program's path follows the environment's closing zero and a word
// that is passed over unread.
uint16_t program_path_length() {
  if (_osmajor < 3) return 0;
  uint16_t start = static_cast<uint16_t>(_envLng + 2);
  for (uint16_t n = 0; n < PATH_LIMIT; ++n) {
    if (platform::env_byte(_envseg, static_cast<uint16_t>(start + n)) == 0) return n;
  }
  abort();
}

// Splits the tail into zero-terminated arguments at `out`; returns how many.
int16_t split_tail(uint8_t* out) {
  uint16_t length = platform::tail_length();
  uint8_t* arg = out;
  int16_t count = 0;
  bool quoted = false;
  auto end_argument = [&] {
    if (out == arg) return;
    *out++ = 0;
    arg = out;
    ++count;
  };
  for (uint16_t i = 0; i <= length; ++i) {
    uint8_t c = platform::tail_byte(i);
    if (c == '\\' && i < length && platform::tail_byte(static_cast<uint16_t>(i + 1)) == '"') {
      *out++ = '"';
      ++i;
    } else if (c == 0) {
      end_argument();
    } else if (c == '"') {
      end_argument();
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
      end_argument();
    } else {
      *out++ = c;
    }
  }
  end_argument();
  return count;
}

}  // namespace

// The strings and the vector go at the top of the stack, where they stay
// for the life of the process without costing the heap anything.
void _setupargv() {
  uint16_t room;
  uint8_t* top = platform::argument_area(_stklen, &room);

  uint16_t path_length = program_path_length();
  // Splitting writes at most one byte per tail byte read, plus one more
  // when the tail ends inside quotes.
  uint32_t strings_need = path_length + 1u + platform::tail_length() + 2u;
  if (strings_need > room) abort();
  uint8_t* strings = top - strings_need;

  uint16_t start = static_cast<uint16_t>(_envLng + 2);
  for (uint16_t n = 0; n < path_length; ++n) strings[n] = platform::env_byte(_envseg, static_cast<uint16_t>(start + n));
  strings[path_length] = 0;
  int16_t count = split_tail(strings + path_length + 1);

  int16_t argc = static_cast<int16_t>(count + 1);
  uintptr_t vector_at = reinterpret_cast<uintptr_t>(strings) - sizeof(char*) * (static_cast<uint16_t>(argc) + 1u);
  vector_at &= ~static_cast<uintptr_t>(alignof(char*) - 1);
  if (reinterpret_cast<uintptr_t>(top) - vector_at > room) abort();

  char** vector = reinterpret_cast<char**>(vector_at);
  char* s = reinterpret_cast<char*>(strings);
  for (int16_t i = 0; i < argc; ++i) {
    vector[i] = s;
    while (*s != 0) ++s;
    ++s;
  }
  vector[argc] = nullptr;

  _argc = _C0argc = argc;
  _argv = _C0argv = vector;
}

}  // namespace dosrt
