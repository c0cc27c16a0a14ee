// DOS services over the Win32 API: opening by name, Windows errors to DOS
// codes, the console control handler, and the host calls over Windows
// handles that the hosted handle table (platform/hosted.h) and the buffering
// layer stand on.
#include "platform/win32/win32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/buffered.h"
#include "platform/host.h"
#include "platform/hosted.h"
#include "platform/platform.h"
#include "platform/win32/names.h"
#include "platform/win32/pipe_name.h"

namespace dosrt::platform {

namespace {

using namespace dos;

// What the provider keeps of a handle beside the table's Windows handle.
struct Reading {
  bool pipe = false;      // asked whether it has bytes before it is read
  bool may_wait = false;  // the next read may wait: nothing is gathered any more
};

Reading reading[HANDLES];

HANDLE host_of(int16_t handle) { return reinterpret_cast<HANDLE>(hosted::native(handle)); }

// The buffering layer's hold (host.h): the console control thread takes it
// before it stops the program's thread, so it never finds a buffer half
// changed. Recursive, as holds nest.
CRITICAL_SECTION layer_lock;
HANDLE program_thread;

// DOS's compatibility mode lets a program open a file that it already has
// open, as the same-file check does, and lets other programs at it too.
constexpr DWORD SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;

host::Identity identity(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

hosted::Type type_of(HANDLE host, BY_HANDLE_FILE_INFORMATION* info) {
  DWORD mode;
  switch (GetFileType(host)) {
    case FILE_TYPE_DISK:
      return GetFileInformationByHandle(host, info) ? hosted::Type::DISK : hosted::Type::OTHER;
    case FILE_TYPE_PIPE:
      return hosted::Type::PIPE;
    case FILE_TYPE_CHAR:
      return GetConsoleMode(host, &mode) ? hosted::Type::TERMINAL : hosted::Type::DEVICE;
    default:
      return hosted::Type::OTHER;
  }
}

uint16_t adopt(HANDLE host, uint8_t access, int16_t* handle) {
  BY_HANDLE_FILE_INFORMATION info = {};
  hosted::Type type = type_of(host, &info);
  *handle = hosted::adopt(reinterpret_cast<hosted::Native>(host), type, identity(info), access);
  reading[*handle] = {type == hosted::Type::PIPE, false};
  return 0;
}

// The Win32 codes that name something DOS knows become DOS's codes (some of
// them, such as a share violation, folded into the nearer one the runtime
// tells apart); every other code, whatever its number, is a general failure.
uint16_t dos_error(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
      return FILE_NOT_FOUND;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
      return PATH_NOT_FOUND;
    case ERROR_TOO_MANY_OPEN_FILES:
      return TOO_MANY_OPEN;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_DELETE_PENDING:
    case ERROR_CANT_ACCESS_FILE:
      return ACCESS_DENIED;
    case ERROR_INVALID_HANDLE:
      return INVALID_HANDLE;
    case ERROR_INVALID_FUNCTION:
      return INVALID_FUNCTION;
    case ERROR_INVALID_ACCESS:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return INVALID_ACCESS;
    case ERROR_SEEK:
    case ERROR_SEEK_ON_DEVICE:
      return SEEK_ERROR;
    case ERROR_READ_FAULT:
      return READ_FAULT;
    default:
      return GENERAL_FAILURE;
  }
}

uint16_t last_error() { return dos_error(GetLastError()); }

bool disk_full(DWORD e) { return e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL; }

// Ctrl-C, Ctrl-Break, the console closing, logoff and shutdown: what the
// program wrote and the layer gathered goes to the files first, then the
// process ends as Windows ends it for these events by default. The handler
// runs on a thread of its own, so it waits for any change of a buffer in
// progress, and stops the program's thread before it writes.
BOOL WINAPI on_console_event(DWORD) {
  EnterCriticalSection(&layer_lock);
  SuspendThread(program_thread);
  CONTEXT context;
  context.ContextFlags = CONTEXT_CONTROL;
  GetThreadContext(program_thread, &context);  // returns once the thread has stopped
  buffered::flush_all();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

// Whether a read of a pipe would wait: it has no bytes yet and its writer
// is still there (a pipe whose writer has gone has come to its end).
bool empty_pipe(HANDLE source) {
  DWORD ready = 0;
  return PeekNamedPipe(source, nullptr, 0, nullptr, &ready, nullptr) && ready == 0;
}

// DOS opens no folder as a file, and its read-only attribute refuses every
// open for writing. Windows says the same for a folder; the attribute is
// checked here as well, since under wine it rests on the host's permission
// bits, which the superuser passes.
bool refused(DWORD attributes, bool writing) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  return writing && (attributes & FILE_ATTRIBUTE_READONLY);
}

}  // namespace

namespace win32 {

void init() {
  // A drive without a disk fails the open, as DOS does when its critical
  // error handler fails the call, instead of asking the user in a window.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  static const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int h = 0; h < 3; ++h) {
    HANDLE host = GetStdHandle(standard[h]);
    // Started without one (detached, or by a parent that passed none), the
    // handle stays taken, so the command's messages never land in a file.
    bool missing = host == nullptr || host == INVALID_HANDLE_VALUE;
      hosted::standard(static_cast<int16_t>(h), reinterpret_cast<hosted::Native>(host), !missing);
    reading[h] = {!missing && GetFileType(host) == FILE_TYPE_PIPE, false};
  }
  InitializeCriticalSection(&layer_lock);
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &program_thread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace win32

uint16_t create_file(const char* path, uint16_t attribute, int16_t* handle) {
  if (hosted::full()) return TOO_MANY_OPEN;
  const wchar_t* name = win32::wide_name(path);
  if (name == nullptr) return PATH_NOT_FOUND;
  DWORD existing = GetFileAttributesW(name);
  if (existing != INVALID_FILE_ATTRIBUTES && refused(existing, true)) return ACCESS_DENIED;
  if (existing != INVALID_FILE_ATTRIBUTES && buffered::any() && !win32::pipe_name(name)) {
    // Bytes gathered for this file would land after the emptying.
    HANDLE old = CreateFileW(name, 0, SHARE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (old != INVALID_HANDLE_VALUE) {
      if (GetFileInformationByHandle(old, &info)) buffered::before_emptying(identity(info));
      CloseHandle(old);
    }
  }
  DWORD flags = (attribute & ATTR_READ_ONLY) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  HANDLE host = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, SHARE, nullptr, CREATE_ALWAYS, flags, nullptr);
  if (host == INVALID_HANDLE_VALUE) return last_error();
  return adopt(host, ACCESS_BOTH, handle);
}

uint16_t open_file(const char* path, uint8_t access, int16_t* handle) {
  if (access > ACCESS_BOTH) return INVALID_ACCESS;
  if (hosted::full()) return TOO_MANY_OPEN;
  const wchar_t* name = win32::wide_name(path);
  if (name == nullptr) return PATH_NOT_FOUND;
  static const DWORD rights[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  HANDLE host = CreateFileW(name, rights[access], SHARE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (host == INVALID_HANDLE_VALUE) return last_error();
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(host) == FILE_TYPE_DISK && GetFileInformationByHandle(host, &info) &&
      refused(info.dwFileAttributes, access != ACCESS_READ)) {
    CloseHandle(host);
    return ACCESS_DENIED;
  }
  return adopt(host, access, handle);
}

uint16_t get_attributes(const char* path, uint16_t* attributes) {
  const wchar_t* name = win32::wide_name(path);
  if (name == nullptr) return PATH_NOT_FOUND;
  // A pipe has none of these attributes, and asking for them would take
  // one of its instances on Windows (wine refuses the question outright);
  // whether the pipe is there, the open itself finds out.
  if (win32::pipe_name(name)) {
    *attributes = 0;
    return 0;
  }
  DWORD a = GetFileAttributesW(name);
  if (a == INVALID_FILE_ATTRIBUTES) return last_error();
  // The low bits are DOS's own.
  *attributes = static_cast<uint16_t>(a & (ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY | ATTR_ARCHIVE));
  return 0;
}

// The volume's serial number and the file's index name one file however
// it is spelled: case, ".\", "..", a full path, a short 8.3 name, a link.
// Only a file on a disk can be emptied by opening the destination, so
// nothing else is compared; and a pipe name is never opened here, since
// even an open that asks for no access takes up one of the pipe's
// instances, which the copy then could not have.
bool same_file(int16_t handle, const char* /*handle_path*/, const char* path) {
  if (!hosted::on_host(handle)) return false;
  if (GetFileType(host_of(handle)) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION open, named;
  if (!GetFileInformationByHandle(host_of(handle), &open)) return false;
  const wchar_t* name = win32::wide_name(path);
  if (name == nullptr || win32::pipe_name(name)) return false;
  // No access asked: this opens anything, a folder included, and disturbs
  // no other opener.
  HANDLE other = CreateFileW(name, 0, SHARE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileInformationByHandle(other, &named);
  CloseHandle(other);
  return known && open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         open.nFileIndexHigh == named.nFileIndexHigh && open.nFileIndexLow == named.nFileIndexLow;
}

// --- The host calls under the handle table and the buffering layer ---------------

namespace host {

// A pipe tells whether a read would wait. A console or another device
// cannot be asked without reading it, so what is gathered goes out before
// every read of one.
int32_t read(int16_t handle, void* buffer, uint32_t count, uint16_t* error) {
  Reading& r = reading[handle];
  HANDLE host = host_of(handle);
  if (!r.may_wait) {
    if (r.pipe ? empty_pipe(host) : !buffered::active(handle) && buffered::pending()) return WOULD_WAIT;
  }
  r.may_wait = false;
  DWORD got = 0;
  if (ReadFile(host, buffer, count, &got, nullptr)) return static_cast<int32_t>(got);
  DWORD e = GetLastError();
  // A pipe whose writer has gone has simply come to its end.
  if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;
  *error = dos_error(e);
  return -1;
}

// Windows may take part of a write, and a full disk is lack of room, not a
// failure, as DOS reports it.
int32_t write(int16_t handle, const void* buffer, uint32_t count, uint16_t* error) {
  DWORD wrote = 0;
  if (WriteFile(host_of(handle), buffer, count, &wrote, nullptr)) return static_cast<int32_t>(wrote);
  DWORD e = GetLastError();
  if (disk_full(e)) return 0;
  *error = dos_error(e);
  return -1;
}

// A pipe cannot be waited for without reading it: the next read waits. A
// write never says that it would wait here; it waits in WriteFile, held, so
// a console event waits for a slow pipe reader to take the gathered bytes.
void wait(int16_t handle, bool writing) {
  if (!writing) reading[handle].may_wait = true;
}

// A console or another device cannot be asked without reading it, so only
// a pipe ever says that it would wait.
bool ready(int16_t handle) { return !reading[handle].pipe || !empty_pipe(host_of(handle)); }

bool stream(int16_t, uint8_t) { return true; }

uint16_t close(int16_t handle) {
  reading[handle] = {};
  return CloseHandle(host_of(handle)) ? 0 : last_error();
}

uint16_t cut(int16_t handle) {
  HANDLE host = host_of(handle);
  if (GetFileType(host) == FILE_TYPE_DISK && !SetEndOfFile(host)) return last_error();
  return 0;
}

// A console is DOS's CON, which DOS reports as standard input and output as
// well; GetFileType alone says "character device" for NUL and serial ports
// too.
uint16_t device_info(int16_t handle, uint16_t* info) {
  HANDLE host = host_of(handle);
  DWORD type = GetFileType(host);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return last_error();
  DWORD mode;
  if (GetConsoleMode(host, &mode)) {
    *info = INFO_DEVICE | INFO_CONSOLE_INPUT | INFO_CONSOLE_OUTPUT;
  } else {
    *info = type == FILE_TYPE_CHAR ? INFO_DEVICE : 0;
  }
  return 0;
}

void exit(uint8_t status) { ExitProcess(status); }

uint16_t seek(int16_t handle, int64_t offset, uint8_t origin, int64_t* to) {
  static const DWORD method[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  LARGE_INTEGER distance;
  LARGE_INTEGER at;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(host_of(handle), distance, &at, method[origin])) return last_error();
  *to = at.QuadPart;
  return 0;
}

uint16_t length(int16_t handle, int64_t* bytes) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(host_of(handle), &size)) return last_error();
  *bytes = size.QuadPart;
  return 0;
}

void* allocate(uint32_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }
void release(void* block) { HeapFree(GetProcessHeap(), 0, block); }

void hold() { EnterCriticalSection(&layer_lock); }
void let_go() { LeaveCriticalSection(&layer_lock); }

}  // namespace host

}  // namespace dosrt::platform
