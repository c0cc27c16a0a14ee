// Buffered character streams over DOS handles: the fixed table of 20 FILE
// records, the standard streams and the exit-time routines.
#pragma once

#include <cstdint>

#include "handle/handle.h"

namespace dosrt {

inline constexpr int16_t EOF = -1;
inline constexpr uint16_t BUFSIZ = 512;

inline constexpr uint16_t STREAM_READ = 0x0001;
inline constexpr uint16_t STREAM_WRITE = 0x0002;
inline constexpr uint16_t STREAM_OWN_BUFFER = 0x0004;
inline constexpr uint16_t STREAM_LINE_BUFFERED = 0x0008;
inline constexpr uint16_t STREAM_ERROR = 0x0010;
inline constexpr uint16_t STREAM_EOF = 0x0020;
inline constexpr uint16_t STREAM_BINARY = 0x0040;
inline constexpr uint16_t STREAM_INPUT = 0x0080;
inline constexpr uint16_t STREAM_OUTPUT = 0x0100;
inline constexpr uint16_t STREAM_TERMINAL = 0x0200;
// A device stream whose failed writes count all the same: the data is going
// there, it is not a console message that may be lost.
inline constexpr uint16_t STREAM_DEVICE_DATA = 0x0400;

inline constexpr int16_t BUFFER_FULL = 0;
inline constexpr int16_t BUFFER_LINE = 1;
inline constexpr int16_t BUFFER_NONE = 2;

struct FILE {
  // Reading: bytes not yet handed out. Writing: bytes waiting - (bsize + 1).
  int16_t level;
  uint16_t flags;
  int8_t fd;
  uint8_t hold;  // the whole buffer of an unbuffered stream
  int16_t bsize;
  uint8_t* buffer;
  uint8_t* curp;
  uint16_t istemp;
  const FILE* token;  // the record's own address while the record is valid
};

extern FILE _streams[_nfile];

using ExitHook = void (*)();
void _exitnop();
extern ExitHook _exitbuf;
extern ExitHook _exitfopen;
extern ExitHook _exitopen;

FILE* fopen(const char* name, const char* mode);
int16_t fflush(FILE* fp);
int16_t fclose(FILE* fp);
int16_t setvbuf(FILE* fp, uint8_t* buffer, int16_t type, uint16_t size);
int16_t _fputc(int16_t c, FILE* fp);
uint16_t _FPUTN(const void* chars, uint16_t n, FILE* fp);
int16_t printf(const char* format);
void _setupio();
void _xfflush();
void _xfclose();

FILE* _GETFP();
FILE* _OPENFP(FILE* fp, const char* name, const char* mode, uint16_t extra_flags);
uint16_t _PARSEMODE(const char* mode, uint16_t* open_flags, uint16_t* permission);
int16_t _FILLFP(FILE* fp);
void _FLUSHTERM();

// Moves every character of `in` to `out` as fgetc then fputc would, until
// the end of `in` (0) or the first failed fputc (EOF).
int16_t _FCOPY(FILE* in, FILE* out);

// The slow halves of fgetc and fputc.
int16_t _FGETC(FILE* fp);
int16_t _FPUTC(uint8_t c, FILE* fp);
int16_t _LINEFLUSH(uint8_t c, FILE* fp);

inline int16_t fgetc(FILE* fp) {
  if (fp != nullptr && fp->level > 0) {
    --fp->level;
    return *fp->curp++;
  }
  return _FGETC(fp);
}

inline int16_t fputc(int16_t c, FILE* fp) {
  uint8_t byte = static_cast<uint8_t>(c);
  if (fp->level < -1) {
    ++fp->level;
    *fp->curp++ = byte;
    if (!(fp->flags & STREAM_LINE_BUFFERED)) return byte;
    return _LINEFLUSH(byte, fp);
  }
  return _FPUTC(byte, fp);
}

}  // namespace dosrt
