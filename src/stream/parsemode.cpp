/*
 * Turns an fopen mode string into open flags, a permission and stream status bits. The first
 * letter picks read, write or append; then '+', 't' and 'b' modify it.
 */
#include "stream/stream.h"

namespace dosrt {

// Returns the stream's status bits, or 0 for a mode it does not know.
uint16_t _PARSEMODE(const char* mode, uint16_t* open_flags, uint16_t* permission) {
  uint16_t flags;
  uint16_t status;
  *permission = 0;
  switch (mode[0]) {
    case 'r':
      flags = MODE_READ_ONLY;
      status = STREAM_READ;
      break;
    case 'w':
      flags = MODE_WRITE_ONLY | MODE_CREATE | MODE_TRUNCATE;
      *permission = PERMIT_WRITE;
      status = STREAM_WRITE;
      break;
    case 'a':
      flags = MODE_WRITE_ONLY | MODE_CREATE | MODE_APPEND;
      *permission = PERMIT_WRITE;
      status = STREAM_WRITE;
      break;
    default:
      return 0;
  }
  uint16_t translation = 0;
  // Modifiers are read up to the first other character, and any after it are ignored; between t
  // and b the last wins, so rbt means text.
  for (const char* p = mode + 1; *p != '\0'; ++p) {
    if (*p == '+') {
      flags = static_cast<uint16_t>((flags & ~(MODE_READ_ONLY | MODE_WRITE_ONLY)) | MODE_READ_WRITE);
      status = STREAM_READ | STREAM_WRITE;
    } else if (*p == 't') {
      translation = MODE_TEXT;
    } else if (*p == 'b') {
      translation = MODE_BINARY;
    } else {
      break;
    }
  }
  if (translation == 0) translation = _fmode & (MODE_TEXT | MODE_BINARY);
  if (translation & MODE_BINARY) status |= STREAM_BINARY;
  *open_flags = flags | translation;
  // Every mode that parses installs the close-all exit hook, even if the open then fails.
  _exitfopen = _xfclose;
  return status;
}

}  // namespace dosrt
