// DOS services over the Win32 API. DOS handles 0 to 19 are this provider's
// own table over Windows handles, so handle numbers, the 20-handle limit
// and the DOS error codes behave as they do under DOS.
#include "platform/win32/win32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/names.h"
#include "platform/win32/pipe_name.h"

namespace dosrt::platform {

namespace {

using namespace dos;

constexpr int HANDLES = 20;

enum class Kind : uint8_t {
  FREE,
  NUL_DEVICE,  // AUX and PRN, or a standard handle the process lacks: read nothing, swallow writes
  HOST,
};

struct Slot {
  Kind kind;
  HANDLE host;
};

Slot table[HANDLES];

// DOS's compatibility mode lets a program open a file that it already has
// open, as the same-file check does, and lets other programs at it too.
constexpr DWORD SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool valid(int16_t handle) { return handle >= 0 && handle < HANDLES && table[handle].kind != Kind::FREE; }

int lowest_free() {
  for (int h = 0; h < HANDLES; ++h) {
    if (table[h].kind == Kind::FREE) return h;
  }
  return -1;
}

uint16_t adopt(HANDLE host, int16_t* handle) {
  int h = lowest_free();
  table[h] = {Kind::HOST, host};
  *handle = static_cast<int16_t>(h);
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
    table[h] = missing ? Slot{Kind::NUL_DEVICE, nullptr} : Slot{Kind::HOST, host};
  }
  table[3] = table[4] = {Kind::NUL_DEVICE, nullptr};
}

}  // namespace win32

uint16_t create_file(const char* path, uint16_t attribute, int16_t* handle) {
  if (lowest_free() < 0) return TOO_MANY_OPEN;
  const wchar_t* name = win32::wide_name(path);
  if (name == nullptr) return PATH_NOT_FOUND;
  DWORD existing = GetFileAttributesW(name);
  if (existing != INVALID_FILE_ATTRIBUTES && refused(existing, true)) return ACCESS_DENIED;
  DWORD flags = (attribute & ATTR_READ_ONLY) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  HANDLE host = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, SHARE, nullptr, CREATE_ALWAYS, flags, nullptr);
  if (host == INVALID_HANDLE_VALUE) return last_error();
  return adopt(host, handle);
}

uint16_t open_file(const char* path, uint8_t access, int16_t* handle) {
  if (access > 2) return INVALID_ACCESS;
  if (lowest_free() < 0) return TOO_MANY_OPEN;
  const wchar_t* name = win32::wide_name(path);
  if (name == nullptr) return PATH_NOT_FOUND;
  static const DWORD rights[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  HANDLE host = CreateFileW(name, rights[access], SHARE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (host == INVALID_HANDLE_VALUE) return last_error();
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(host) == FILE_TYPE_DISK && GetFileInformationByHandle(host, &info) &&
      refused(info.dwFileAttributes, access != 0)) {
    CloseHandle(host);
    return ACCESS_DENIED;
  }
  return adopt(host, handle);
}

uint16_t close_handle(int16_t handle) {
  if (!valid(handle)) return INVALID_HANDLE;
  Slot slot = table[handle];
  table[handle] = {Kind::FREE, nullptr};
  if (slot.kind == Kind::HOST && !CloseHandle(slot.host)) return last_error();
  return 0;
}

uint16_t read_handle(int16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  if (!valid(handle)) return INVALID_HANDLE;
  *done = 0;
  if (table[handle].kind == Kind::NUL_DEVICE || count == 0) return 0;
  DWORD got;
  if (!ReadFile(table[handle].host, buffer, count, &got, nullptr)) {
    DWORD e = GetLastError();
    // A pipe whose writer has gone has simply come to its end.
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;
    return dos_error(e);
  }
  *done = static_cast<uint16_t>(got);
  return 0;
}

uint16_t write_handle(int16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  if (!valid(handle)) return INVALID_HANDLE;
  *done = 0;
  if (table[handle].kind == Kind::NUL_DEVICE) {
    *done = count;
    return 0;
  }
  HANDLE host = table[handle].host;
  if (count == 0) {
    if (GetFileType(host) == FILE_TYPE_DISK && !SetEndOfFile(host)) return last_error();
    return 0;
  }
  // Windows may take part of a write; DOS takes all it can. A full disk
  // shows as a short count, not as an error, as DOS reports it.
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  DWORD total = 0;
  while (total < count) {
    DWORD wrote = 0;
    if (WriteFile(host, p + total, count - total, &wrote, nullptr)) {
      if (wrote == 0) break;
      total += wrote;
      continue;
    }
    DWORD e = GetLastError();
    if (!disk_full(e) && total == 0) return dos_error(e);
    break;
  }
  *done = static_cast<uint16_t>(total);
  return 0;
}

uint16_t seek_handle(int16_t handle, int32_t offset, uint8_t origin, int32_t* position) {
  if (!valid(handle)) return INVALID_HANDLE;
  if (origin > 2) return INVALID_FUNCTION;
  if (table[handle].kind == Kind::NUL_DEVICE) {
    *position = 0;
    return 0;
  }
  static const DWORD method[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  LARGE_INTEGER to;
  LARGE_INTEGER at;
  to.QuadPart = offset;
  if (!SetFilePointerEx(table[handle].host, to, &at, method[origin])) return last_error();
  *position = static_cast<int32_t>(at.QuadPart);
  return 0;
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
  // The low bits are DOS's own: read-only, hidden, system, folder, archive.
  *attributes = static_cast<uint16_t>(a & 0x37);
  return 0;
}

// Bit 7 marks a device. A console is DOS's CON, which DOS reports as
// standard input and output as well; GetFileType alone says "character
// device" for NUL and serial ports too.
uint16_t device_info(int16_t handle, uint16_t* info) {
  if (!valid(handle)) return INVALID_HANDLE;
  if (table[handle].kind == Kind::NUL_DEVICE) {
    *info = 0x80;
    return 0;
  }
  HANDLE host = table[handle].host;
  DWORD type = GetFileType(host);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return last_error();
  DWORD mode;
  if (GetConsoleMode(host, &mode)) {
    *info = 0x83;
  } else {
    *info = type == FILE_TYPE_CHAR ? 0x80 : 0x00;
  }
  return 0;
}


// The volume's serial number and the file's index name one file however
// it is spelled: case, ".\", "..", a full path, a short 8.3 name, a link.
// Only a file on a disk can be emptied by opening the destination, so
// nothing else is compared; and a pipe name is never opened here, since
// even an open that asks for no access takes up one of the pipe's
// instances, which the copy then could not have.
bool same_file(int16_t handle, const char* /*handle_path*/, const char* path) {
  if (!valid(handle) || table[handle].kind != Kind::HOST) return false;
  if (GetFileType(table[handle].host) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION open, named;
  if (!GetFileInformationByHandle(table[handle].host, &open)) return false;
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

void terminate(uint8_t status) { ExitProcess(status); }

}  // namespace dosrt::platform
