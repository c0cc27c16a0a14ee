// Two things Windows does to doscopy.exe that wine cannot be made to do,
// done by hand for the wine suite.
//
//   console_event handler OFFSET LEAST PROGRAM SOURCE DEST
//
// Ctrl-C: wine delivers no console control event to a program (its
// GenerateConsoleCtrlEvent fails without a console, and with one the event
// reaches no program), so this starts a thread in the program at its
// handler, as Windows does. Starts PROGRAM SOURCE DEST, waits until DEST
// holds LEAST bytes, notes DEST's size, then starts the thread at OFFSET
// (the handler's offset from the start of the program's image) with
// CTRL_C_EVENT as its argument, and waits for the program.
//
//   console_event pause LEAST PROGRAM PIPE DEST
//
// A source that pauses: makes the named pipe PIPE, starts PROGRAM PIPE
// DEST, writes 30,000 bytes of text lines into the pipe and then writes no
// more until DEST holds LEAST bytes (10 s at most), notes DEST's size, and
// closes the pipe, which ends the source.
//
// Either way prints "SIZE EXIT_CODE" in decimal; SIZE is -1 when the
// program ended, or the time ran out, before DEST held LEAST bytes.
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

static bool start(const char* program, const char* source, const char* dest, PROCESS_INFORMATION* process) {
  char line[4096];
  std::snprintf(line, sizeof line, "\"%s\" %s %s", program, source, dest);
  STARTUPINFOA info;
  std::memset(&info, 0, sizeof info);
  info.cb = sizeof info;
  return CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &info, process);
}

static int finish(PROCESS_INFORMATION* process, long long seen) {
  if (WaitForSingleObject(process->hProcess, 20000) != WAIT_OBJECT_0) {
    TerminateProcess(process->hProcess, 1);
    return fail("the program did not end");
  }
  DWORD code = 0;
  GetExitCodeProcess(process->hProcess, &code);
  std::printf("%lld %lu\n", seen, static_cast<unsigned long>(code));
  return 0;
}

static int handler(unsigned long long offset, long long least, char** args) {
  PROCESS_INFORMATION process;
  if (!start(args[0], args[1], args[2], &process)) return fail("cannot start the program");
  long long seen = -1;
  while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
    if (size_of(args[2]) < least) continue;
    HMODULE image;
    DWORD needed;
    if (!EnumProcessModules(process.hProcess, &image, sizeof image, &needed)) return fail("no image");
    seen = size_of(args[2]);
    auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<char*>(image) + offset);
    HANDLE thread = CreateRemoteThread(process.hProcess, nullptr, 0, routine,
                                       reinterpret_cast<LPVOID>(static_cast<uintptr_t>(CTRL_C_EVENT)), 0, nullptr);
    if (thread == nullptr) return fail("cannot start a thread in the program");
    CloseHandle(thread);
    break;
  }
  return finish(&process, seen);
}

static int pause(long long least, char** args) {
  HANDLE pipe = CreateNamedPipeA(args[1], PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0,
                                 nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return fail("cannot make the pipe");
  PROCESS_INFORMATION process;
  if (!start(args[0], args[1], args[2], &process)) return fail("cannot start the program");
  if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return fail("no client");
  static char text[30000];
  for (size_t i = 0; i < sizeof text; ++i) text[i] = i % 50 == 49 ? '\n' : static_cast<char>('a' + i % 26);
  DWORD wrote;
  if (!WriteFile(pipe, text, sizeof text, &wrote, nullptr)) return fail("cannot write the pipe");
  long long seen = -1;
  for (int i = 0; i < 1000 && WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT; ++i) {
    if (size_of(args[2]) >= least) {
      seen = size_of(args[2]);
      break;
    }
  }
  CloseHandle(pipe);
  return finish(&process, seen);
}

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "handler") == 0) {
    return handler(std::strtoull(argv[2], nullptr, 0), std::atoll(argv[3]), argv + 4);
  }
  if (argc == 6 && std::strcmp(argv[1], "pause") == 0) return pause(std::atoll(argv[2]), argv + 3);
  std::fprintf(stderr, "usage: console_event handler OFFSET LEAST PROGRAM SOURCE DEST\n"
                       "       console_event pause LEAST PROGRAM PIPE DEST\n");
  return 120;
}
