/*
 * Fills a free stream record by parsing the mode, opening the file and marking terminals. It then
 * gives the record a heap buffer, line-buffered on a terminal and fully buffered elsewhere.
 */
#include "stream/stream.h"

namespace dosrt {

FILE* _OPENFP(FILE* fp, const char* name, const char* mode, uint16_t extra_flags) {
  uint16_t open_flags;
  uint16_t permission;
  uint16_t status = _PARSEMODE(mode, &open_flags, &permission);
  if (status == 0) return nullptr;
  fp->flags = status;

  int16_t fd = open(name, open_flags | extra_flags, permission);
  if (fd < 0) {
    fp->fd = -1;
    fp->flags = 0;
    return nullptr;
  }
  fp->fd = static_cast<int8_t>(fd);
  if (isatty(fd)) fp->flags |= STREAM_TERMINAL;

  // If no buffer can be set, fclose releases the handle again.
  if (setvbuf(fp, nullptr, (fp->flags & STREAM_TERMINAL) ? BUFFER_LINE : BUFFER_FULL, BUFSIZ) != 0) {
    fclose(fp);
    return nullptr;
  }
  fp->istemp = 0;
  return fp;
}

}  // namespace dosrt
