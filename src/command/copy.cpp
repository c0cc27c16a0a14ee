#include "command/messages.h"
#include "process/process.h"
#include "platform/platform.h"
#include "stream/stream.h"

namespace dosrt {

namespace {

// A copy that started and failed: DOS keeps the status's low 8 bits, 255.
// fclose's EOF is this same -1.
const int16_t FAILED = -1;

[[noreturn]] void fail(const char* message) {
  printf(message);
  exit(REFUSED);
}

}  // namespace

int16_t main(int16_t argc, char** argv, char** /*envp*/) {
  if (argc != 3) fail(USAGE);

  FILE* in = fopen(argv[1], "r");
  if (in == nullptr) fail(NO_INFILE);
  // Opening the destination empties it, so a destination that is the source
  // itself would lose the very data about to be copied. Opening a device
  // empties nothing, so a device may be both.
  if (!(in->flags & STREAM_TERMINAL) && platform::same_file(in->fd, argv[1], argv[2])) fail(NO_OUTFILE);
  FILE* out = fopen(argv[2], "w");
  if (out == nullptr) fail(NO_OUTFILE);
  // A device named as the destination is still where the copy goes: its
  // failed writes must count, not vanish as a console's do. It stays a
  // terminal otherwise, so a partial line still shows before the next read.
  out->flags |= STREAM_DEVICE_DATA;

  // Every character of the source to the destination. After a failed write
  // the destination ends in a hole; anything written past it would splice
  // later text onto an earlier line. So the copy stops there, and the
  // destination is always a prefix of the whole copy.
  _FCOPY(in, out);

  // A read error looks like the end of the source and a failed write is
  // otherwise forgotten once the buffer is emptied: neither may pass for a
  // complete copy.
  bool damaged = ((in->flags | out->flags) & STREAM_ERROR) != 0;
  fclose(in);
  int16_t closed = fclose(out);
  return damaged ? FAILED : closed;
}

}  // namespace dosrt
