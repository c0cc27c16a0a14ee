// A one-instance named-pipe server for the wine suite.
//
//   pipe_server MODE FILE PIPE PROGRAM [ARGUMENT ...]
//
// Makes the pipe PIPE with a single instance, then starts PROGRAM with its
// arguments (joined by blanks, as typed) and serves its one client: with
// MODE "take" it reads the pipe to its end into FILE, with MODE "give" it
// writes FILE into the pipe. With MODE "messages" it reads into FILE as
// "take" does, but makes the pipe in message mode, where each WriteFile of
// the client is one message and each read gives at most one, and writes the
// size of every message it read, one decimal number a line, into
// FILE.messages: a test counts the client's WriteFile calls there, which no
// byte-mode pipe tells apart. It waits for PROGRAM and ends with its status.
// A program that never connects is waited for all the same, and FILE is
// then not written. Since the pipe has one instance only, a program that
// took it up with a first open of the name could not open it again.

#include <windows.h>

#include <cstdio>
#include <cstring>

static int fail(const char* what) {
  std::fprintf(stderr, "pipe_server: %s (error %lu)\n", what, static_cast<unsigned long>(GetLastError()));
  return 120;
}

// Waits for the pending operation on the pipe, or for the program's end.
// Once the program has ended, its end of the pipe is closed: a read or
// write it left has completed by itself, with data or at the pipe's end,
// and only a connection it never made is still pending, and given up.
static BOOL finish(HANDLE pipe, OVERLAPPED* o, HANDLE process, DWORD* count) {
  HANDLE both[2] = {o->hEvent, process};
  if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) CancelIo(pipe);
  return GetOverlappedResult(pipe, o, count, TRUE);
}

// One read in message mode: 0 when `count` bytes end a message, or
// ERROR_MORE_DATA when the message goes on past `size`, or the error that
// ended the reading (the pipe's end among them). A read that completes at
// once completes the OVERLAPPED all the same, and its count is read there.
static DWORD read_message(HANDLE pipe, OVERLAPPED* o, HANDLE process, char* data, DWORD size, DWORD* count) {
  if (!ReadFile(pipe, data, size, nullptr, o)) {
    DWORD e = GetLastError();
    if (e != ERROR_IO_PENDING && e != ERROR_MORE_DATA) return e;
  }
  return finish(pipe, o, process, count) ? 0 : GetLastError();
}

static BOOL transfer(HANDLE pipe, OVERLAPPED* o, HANDLE process, BOOL reading, char* data, DWORD size,
                     DWORD* count) {
  BOOL done = reading ? ReadFile(pipe, data, size, count, o) : WriteFile(pipe, data, size, count, o);
  if (done) return TRUE;
  if (GetLastError() != ERROR_IO_PENDING) return FALSE;
  return finish(pipe, o, process, count);
}

int main(int argc, char** argv) {
  if (argc < 5 || (std::strcmp(argv[1], "take") != 0 && std::strcmp(argv[1], "give") != 0 &&
                   std::strcmp(argv[1], "messages") != 0)) {
    std::fprintf(stderr, "usage: pipe_server take|give|messages FILE PIPE PROGRAM [ARGUMENT ...]\n");
    return 120;
  }
  BOOL messages = std::strcmp(argv[1], "messages") == 0;
  BOOL taking = messages || std::strcmp(argv[1], "take") == 0;
  DWORD direction = taking ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND;
  DWORD type = messages ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE : PIPE_TYPE_BYTE | PIPE_READMODE_BYTE;
  HANDLE pipe = CreateNamedPipeA(argv[3], direction | FILE_FLAG_OVERLAPPED, type | PIPE_WAIT, 1, 4096, 4096, 0,
                                 nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return fail("cannot make the pipe");

  char line[4096] = "";
  for (int i = 4; i < argc; ++i) {
    if (std::strlen(line) + std::strlen(argv[i]) + 2 > sizeof line) return fail("command line too long");
    if (i > 4) std::strcat(line, " ");
    std::strcat(line, argv[i]);
  }
  STARTUPINFOA start;
  std::memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  PROCESS_INFORMATION child;
  if (!CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child)) {
    return fail("cannot start the program");
  }

  OVERLAPPED o;
  std::memset(&o, 0, sizeof o);
  o.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD count = 0;
  BOOL connected = ConnectNamedPipe(pipe, &o);
  if (!connected) {
    DWORD e = GetLastError();
    if (e == ERROR_PIPE_CONNECTED) connected = TRUE;
    if (e == ERROR_IO_PENDING) connected = finish(pipe, &o, child.hProcess, &count);
  }

  if (connected && messages) {
    std::FILE* out = std::fopen(argv[2], "wb");
    char sizes_name[MAX_PATH];
    if (std::snprintf(sizes_name, sizeof sizes_name, "%s.messages", argv[2]) >= static_cast<int>(sizeof sizes_name)) {
      return fail("file name too long");
    }
    std::FILE* sizes = std::fopen(sizes_name, "w");
    if (out == nullptr || sizes == nullptr) return fail("cannot write the file");
    // Larger than any write the copy makes, so that a message is mostly
    // one read; one that is not still counts once.
    static char data[256 * 1024];
    unsigned long long message = 0;
    for (;;) {
      ResetEvent(o.hEvent);
      DWORD e = read_message(pipe, &o, child.hProcess, data, sizeof data, &count);
      if (e != 0 && e != ERROR_MORE_DATA) break;
      std::fwrite(data, 1, count, out);
      message += count;
      if (e == 0) {
        std::fprintf(sizes, "%llu\n", message);
        message = 0;
      }
    }
    // A message the pipe's end cut short is counted all the same.
    if (message != 0) std::fprintf(sizes, "%llu\n", message);
    std::fclose(sizes);
    std::fclose(out);
  } else if (connected && taking) {
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return fail("cannot write the file");
    char data[4096];
    for (;;) {
      ResetEvent(o.hEvent);
      if (!transfer(pipe, &o, child.hProcess, TRUE, data, sizeof data, &count)) break;
      std::fwrite(data, 1, count, out);
    }
    std::fclose(out);
  } else if (connected) {
    std::FILE* in = std::fopen(argv[2], "rb");
    if (in == nullptr) return fail("cannot read the file");
    char data[4096];
    size_t got;
    while ((got = std::fread(data, 1, sizeof data, in)) > 0) {
      ResetEvent(o.hEvent);
      if (!transfer(pipe, &o, child.hProcess, FALSE, data, static_cast<DWORD>(got), &count)) break;
    }
    std::fclose(in);
    // The client reads what is left before the pipe's end shows.
    FlushFileBuffers(pipe);
  }
  CloseHandle(pipe);

  DWORD status = 120;
  WaitForSingleObject(child.hProcess, INFINITE);
  GetExitCodeProcess(child.hProcess, &status);
  return static_cast<int>(status);
}
