// DOS file handles: the per-handle mode table, the text conventions and the
// DOS error codes.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace dosrt {

inline constexpr int16_t _nfile = platform::HANDLES;

// Bits of a mode word: the flags argument of open() and the _openfd entries.
inline constexpr uint16_t MODE_READ_ONLY = 0x0001;
inline constexpr uint16_t MODE_WRITE_ONLY = 0x0002;
inline constexpr uint16_t MODE_READ_WRITE = 0x0004;
inline constexpr uint16_t MODE_CREATE = 0x0100;         // as a request
inline constexpr uint16_t MODE_WRITABLE_FILE = 0x0100;  // as recorded
inline constexpr uint16_t MODE_TRUNCATE = 0x0200;       // as a request
inline constexpr uint16_t MODE_CTRLZ_SEEN = 0x0200;     // as recorded
inline constexpr uint16_t MODE_APPEND = 0x0800;
inline constexpr uint16_t MODE_WRITTEN = 0x1000;
inline constexpr uint16_t MODE_DEVICE = 0x2000;
inline constexpr uint16_t MODE_TEXT = 0x4000;
inline constexpr uint16_t MODE_BINARY = 0x8000;

// The bits of open()'s flags that ask for something at the open (creating,
// truncating) and are not kept in the handle's entry.
inline constexpr uint16_t MODE_REQUESTS = 0x0700;

inline constexpr uint16_t PERMIT_WRITE = 0x0080;

// lseek()'s origins.
inline constexpr int16_t SEEK_FROM_START = 0;
inline constexpr int16_t SEEK_FROM_HERE = 1;
inline constexpr int16_t SEEK_FROM_END = 2;


extern uint16_t _openfd[_nfile];
extern uint16_t _fmode;
extern uint16_t _notUmask;

// `errno` is a macro wherever a host C library is in sight, hence the spelling.
extern int16_t errno_;
extern int16_t _doserrno;
// DOS codes 0 to LAST_DOS_CODE have an error number; __IOERROR takes any
// code past them, or a negative one, for DOS's own "invalid parameter".
inline constexpr uint16_t LAST_DOS_CODE = 88;
inline constexpr uint16_t DOS_INVALID_PARAMETER = 87;
extern const int8_t _dosErrorToSV[LAST_DOS_CODE + 1];

int16_t __IOERROR(int16_t dos_code);

int16_t open(const char* path, uint16_t flags, uint16_t permission);
int16_t _open(const char* path, uint16_t flags);
int16_t close(int16_t fd);
int16_t _close(int16_t fd);
int16_t __read(int16_t fd, void* buffer, uint16_t length);
// _read, _write and lseek index the mode table by `fd` unchecked: their
// callers (__read, __write, the streams) pass only handles inside the table,
// which they checked or got from open. Keep it so.
int16_t _read(int16_t fd, void* buffer, uint16_t length);
int16_t __write(int16_t fd, const void* buffer, uint16_t length);
int16_t _write(int16_t fd, const void* buffer, uint16_t length);
int32_t lseek(int16_t fd, int32_t offset, int16_t origin);
int16_t isatty(int16_t fd);
int16_t ioctl(int16_t fd, int16_t function, int16_t value = 0);
int16_t _chmod(const char* path, int16_t function);

}  // namespace dosrt
