// Runs doscopy.exe's console control handler on a thread of its own, for
// the wine suite: wine delivers no console control event to a program (its
// GenerateConsoleCtrlEvent fails without a console, and with one the event
// reaches no program), so this tool does what Windows does on Ctrl-C: it
// starts a thread in the program at its handler.
//
//   console_event OFFSET LEAST PROGRAM SOURCE DEST
//
// Starts PROGRAM SOURCE DEST, waits until DEST holds LEAST bytes, notes
// DEST's size, then starts a thread in the program at OFFSET (the handler's
// offset from the start of the program's image) with CTRL_C_EVENT as its
// argument, and waits for the program. Prints "SIZE EXIT_CODE" in decimal;
// SIZE is -1 when the program ended before DEST held LEAST bytes.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static int fail(const char* what) {
  std::fprintf(stderr, "console_event: %s (error %lu)\n", what, static_cast<unsigned long>(GetLastError()));
  return 120;
}

static long long size_of(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: console_event OFFSET LEAST PROGRAM SOURCE DEST\n");
    return 120;
  }
  unsigned long long offset = std::strtoull(argv[1], nullptr, 0);
  long long least = std::atoll(argv[2]);
  char line[4096];
  std::snprintf(line, sizeof line, "\"%s\" %s %s", argv[3], argv[4], argv[5]);
  STARTUPINFOA start;
  std::memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process)) {
    return fail("cannot start the program");
  }
  long long seen = -1;
  while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
    long long now = size_of(argv[5]);
    if (now < least) continue;
    HMODULE image;
    DWORD needed;
    if (!EnumProcessModules(process.hProcess, &image, sizeof image, &needed)) return fail("no image");
    seen = size_of(argv[5]);
    auto handler = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<char*>(image) + offset);
    HANDLE thread = CreateRemoteThread(process.hProcess, nullptr, 0, handler,
                                       reinterpret_cast<LPVOID>(static_cast<uintptr_t>(CTRL_C_EVENT)), 0, nullptr);
    if (thread == nullptr) return fail("cannot start a thread in the program");
    CloseHandle(thread);
    break;
  }
  if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    return fail("the program did not end");
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("%lld %lu\n", seen, static_cast<unsigned long>(code));
  return 0;
}
