// The process image of a DOS program, modelled for the Windows build: a
// command tail that is the command line Windows hands the program, and the
// environment block. The rest of the model (version, PSP words, the data
// segment) is the Linux build's own, in platform/segment.cpp.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/names.h"
#include "platform/win32/win32.h"

namespace dosrt::platform {

namespace {

constexpr uint32_t TAIL_LIMIT = 0xFFFE;
// GetModuleFileName's longest answer, its zero included.
constexpr DWORD MODULE_PATH_ROOM = 32768;

uint8_t* tail;  // the characters, then the CR
uint32_t tail_size;
uint8_t* environment;
uint32_t environment_size;
wchar_t module_path[MODULE_PATH_ROOM];

// Start-up cannot go on: ended as the runtime's own start-up ends.
[[noreturn]] void give_up() {
  DWORD written;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), ABNORMAL_TERMINATION, sizeof ABNORMAL_TERMINATION - 1, &written,
            nullptr);
  ExitProcess(STATUS_ABNORMAL);
}

uint8_t* allocate(uint32_t size) {
  void* block = HeapAlloc(GetProcessHeap(), 0, size);
  if (block == nullptr) give_up();
  return static_cast<uint8_t*>(block);
}

uint32_t wide_length(const wchar_t* s) {
  uint32_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Where the program's name ends, as Windows' C runtime reads it: a quote
// starts or ends a quoted stretch (and is no part of the name), and the
// first blank or tab outside quotes ends the name, so that
// "Z:\tools\dir one"\doscopy.exe is one name. There are no escapes: no
// name holds a quote. What follows, the separating blanks included, is the
// tail, as DOS keeps the blank between the name and the arguments.
const wchar_t* after_program_name(const wchar_t* line) {
  const wchar_t* p = line;
  bool quoted = false;
  for (; *p != 0; ++p) {
    if (*p == L'"') {
      quoted = !quoted;
    } else if (!quoted && (*p == L' ' || *p == L'\t')) {
      break;
    }
  }
  return p;
}

void build_tail() {
  const wchar_t* rest = after_program_name(GetCommandLineW());
  uint32_t count = wide_length(rest);
  uint32_t size = win32::utf8_size(rest, count);
  if (size > TAIL_LIMIT) give_up();
  tail = allocate(size + 1);
  win32::to_utf8(rest, count, tail, size);
  tail[size] = '\r';
  tail_size = size + 1;
}

// Strings that begin with "=" (=C:=C:\work, =ExitCode=...) are the command
// shell's record of each drive's current folder and of the last exit code,
// not variables: no SET can make one, and DOS has none. A DOS program sees
// only the variables, which also keeps the shell's records out of the
// environment's 32,766-byte budget.
bool shell_record(const wchar_t* s) { return s[0] == L'='; }

uint32_t put(uint32_t at, const wchar_t* s, uint32_t count) {
  uint32_t size = win32::utf8_size(s, count);
  win32::to_utf8(s, count, environment + at, size);
  environment[at + size] = 0;
  return at + size + 1;
}

void build_environment() {
  DWORD path_count = GetModuleFileNameW(nullptr, module_path, MODULE_PATH_ROOM);
  wchar_t* block = GetEnvironmentStringsW();
  uint32_t strings = 0;
  for (const wchar_t* s = block; s != nullptr && *s != 0; s += wide_length(s) + 1) {
    if (!shell_record(s)) strings += win32::utf8_size(s, wide_length(s)) + 1;
  }
  if (strings == 0) strings = 1;  // one empty string
  environment_size = strings + 3 + win32::utf8_size(module_path, path_count) + 1;
  environment = allocate(environment_size);

  uint32_t at = 0;
  for (const wchar_t* s = block; s != nullptr && *s != 0; s += wide_length(s) + 1) {
    if (!shell_record(s)) at = put(at, s, wide_length(s));
  }
  if (at == 0) environment[at++] = 0;
  environment[at++] = 0;  // closes the list
  environment[at++] = 1;  // one string follows
  environment[at++] = 0;
  put(at, module_path, path_count);
  if (block != nullptr) FreeEnvironmentStringsW(block);
}

}  // namespace

namespace win32 {

void build_process_image() {
  build_tail();
  build_environment();
}

}  // namespace win32

uint16_t tail_length() { return static_cast<uint16_t>(tail_size - 1); }

uint8_t tail_byte(uint16_t index) { return index < tail_size ? tail[index] : '\r'; }

// Past its end the block reads as zeros, as the memory after it would.
uint8_t env_byte(uint16_t /*segment*/, uint16_t offset) {
  return offset < environment_size ? environment[offset] : 0;
}

}  // namespace dosrt::platform
