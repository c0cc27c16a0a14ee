// Gathered writes and read-ahead for disk files (see buffered.h).
//
// A handle either gathers or reads ahead, never both, so one buffer serves
// it. The provider opened the host file itself and shares its position with
// nobody, so the host position is known without asking: `host`. What the
// program sees as its position is `host + gathered` while gathering and
// `host - (ahead - used)` while reading ahead; a window read ahead always
// ends at `host`, and a read that bypasses the window empties it.
//
// Nothing is asked of the file system ahead of time: a gathered write takes
// only the space its bytes take, as writing through does, and the file
// system alone decides how much of them fits.
//
// `flush_all` may run outside the program's flow: from a POSIX signal's
// handler, or from Windows' console control thread once the program's own
// thread is stopped. Adding to a buffer (nearly every write) stores the new
// count only after the bytes, in one store, so such a flush finds either
// the old count or the new one, with the bytes under it. Every other change
// of what is gathered runs held (host.h), and such a flush waits for it to
// end; the plain stores and reads of the rest are safe for that reason, or
// because they run in a flow that such a flush never returns to (it ends
// the process). The count goes through GCC's atomic builtins rather than
// std::atomic_ref, which the freestanding builds do not have. A flush that waits for a slow reader lets go while it waits, with
// what it wrote so far counted (`sent`), so a flush from outside goes on
// from there. Reads change only their own handle's window, which such a
// flush never touches, so they run unheld and a read that waits can be
// interrupted.
//
// A stream (a pipe, a FIFO, a device) has no position to keep: `host` and
// the seeks are a disk file's alone.
#include "platform/buffered.h"

#include "platform/platform.h"

#ifdef DOSCOPY_WRITE_THROUGH
constexpr bool BUFFERING = false;  // the reference build the tests compare with
#else
constexpr bool BUFFERING = true;
#endif

namespace dosrt::platform::buffered {

namespace {

constexpr uint32_t SIZE = 64 * 1024;
constexpr uint32_t SMALL_PIECE = 512;

struct File {
  bool open = false;
  host::Identity id = {};
  bool readable = false;
  bool writable = false;
  bool shared = false;            // another buffered handle has the same file
  bool stream = false;            // a pipe, FIFO or device: not sought, never shared
  unsigned char* data = nullptr;  // allocated at the first read or write
  int64_t host = 0;               // the host file's position
  uint32_t gathered = 0;          // bytes that belong at `host`
  uint32_t sent = 0;              // of those, written by a flush in progress
  uint32_t ahead = 0;             // bytes read ahead, ending at `host`
  uint32_t used = 0;              // of those, bytes handed out already
  uint16_t failed = 0;            // DOS code of a write that failed late
};

File files[HANDLES];

struct Held {
  Held() { host::hold(); }
  ~Held() { host::let_go(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

bool same_host_file(const File& a, const File& b) {
  return a.open && b.open && !a.stream && !b.stream && a.id == b.id;
}

// Marks every buffered handle of `f`'s file as shared when there is more
// than one, so that a file nobody else has open pays nothing for the others.
void mark_sharing(const File& f) {
  int count = 0;
  for (const File& g : files) count += same_host_file(f, g);
  for (File& g : files) {
    if (same_host_file(f, g)) g.shared = count > 1;
  }
}

bool has_buffer(File& f) {
  if (f.data == nullptr) f.data = static_cast<unsigned char*>(host::allocate(SIZE));
  return f.data != nullptr;
}

// Adds bytes to the buffer; the caller knows that they fit. Bytes built in
// the room past the end (`room`) are there already. The count is stored
// after the bytes (see the top of this file).
void gather(File& f, const void* buffer, uint16_t count) {
  unsigned char* end = f.data + f.gathered;
  if (buffer != end) __builtin_memmove(end, buffer, count);
  __atomic_store_n(&f.gathered, f.gathered + count, __ATOMIC_RELEASE);
}

// Nearly every write: more for a buffer already gathering, on a file that
// no other handle has open (gathering, the handle has read nothing ahead and
// no write has failed).
bool gathers_at_once(const File& f, uint16_t count) {
  return f.gathered != 0 && f.gathered + count <= SIZE && !f.shared;
}

// Waits, unheld, until the host takes more of a write: a signal may end the
// program meanwhile, and its handler writes what is gathered from `sent`
// on. (Under a nested hold the wait stays held: correct, if deaf.)
void wait_for_room(int16_t handle) {
  host::let_go();
  host::wait(handle, true);
  host::hold();
}

// Writes what was gathered. The calls that brought it have all reported
// success, so a failure now cannot be told to them: the file keeps what the
// host took, and the failure stays with the handle, so that every later
// write fails and nothing lands after the hole.
//
// A nearly full file system may refuse a large write whole where it would
// take part of it in small ones (ext4 reserves room for each large page-cache
// folio at once). Once a disk falls short, the rest goes in the runtime's
// own pieces, so the file keeps about what writing through would keep. A
// stream taking part of a write is only a reader not keeping up.
uint16_t flush(int16_t handle) {
  File& f = files[handle];
  uint32_t gathered = __atomic_load_n(&f.gathered, __ATOMIC_ACQUIRE);
  uint32_t piece = gathered;
  while (f.sent < gathered) {
    uint32_t left = gathered - f.sent;
    uint32_t want = left < piece ? left : piece;
    uint16_t error = 0;
    int32_t n = host::write(handle, f.data + f.sent, want, &error);
    if (n > 0) {
      f.sent += static_cast<uint32_t>(n);
      f.host += n;
      if (static_cast<uint32_t>(n) < want && !f.stream) piece = SMALL_PIECE;
      continue;
    }
    if (n == host::WOULD_WAIT) {
      wait_for_room(handle);
      continue;
    }
    if (n == 0 && piece > SMALL_PIECE) {
      piece = SMALL_PIECE;
      continue;
    }
    f.failed = n < 0 ? error : dos::GENERAL_FAILURE;
    break;
  }
  bool whole = f.sent == gathered;
  f.gathered = 0;
  f.sent = 0;
  return whole ? 0 : f.failed;
}

// Puts the host position back where the program is. A stream cannot take
// back what it gave: its window stays, to be read.
uint16_t drop_read_ahead(int16_t handle) {
  File& f = files[handle];
  if (f.stream) return 0;
  uint32_t unread = f.ahead - f.used;
  if (unread != 0) {
    int64_t to = 0;
    if (uint16_t code = host::seek(handle, f.host - unread, dos::ORIGIN_START, &to)) return code;
    f.host = to;
  }
  f.ahead = f.used = 0;
  return 0;
}

// Another handle of the same file must not hold back bytes that this one
// is about to read or overwrite, and, when this one changes the file, must
// not serve what it read before. Their failures stay with them.
void settle_others(int16_t handle, bool dropping_reads) {
  if (!files[handle].shared) return;
  for (int16_t h = 0; h < HANDLES; ++h) {
    File& g = files[h];
    if (h == handle || !same_host_file(g, files[handle])) continue;
    if (g.gathered != 0) flush(h);
    if (dropping_reads) drop_read_ahead(h);
  }
}

// Where a seek would land, or -1 when the host cannot tell the length.
int64_t seek_target(int16_t handle, int64_t here, int32_t offset, uint8_t origin) {
  if (origin == dos::ORIGIN_START) return offset;
  if (origin == dos::ORIGIN_HERE) return here + offset;
  int64_t length = 0;
  if (host::length(handle, &length) != 0) return -1;
  return (length > here ? length : here) + offset;
}

uint16_t take_read_ahead(File& f, unsigned char* to, uint16_t count) {
  uint32_t n = f.ahead - f.used;
  if (n > count) n = count;
  __builtin_memcpy(to, f.data + f.used, n);
  f.used += n;
  return static_cast<uint16_t>(n);
}

// One host read. Nothing written may wait while the program waits for a
// source: what is gathered goes out first, then the read waits.
int32_t read_waiting(int16_t handle, void* buffer, uint32_t count, uint16_t* error) {
  for (;;) {
    int32_t n = host::read(handle, buffer, count, error);
    if (n != host::WOULD_WAIT) return n;
    if (pending()) {
      flush_all();
    } else {
      host::wait(handle, false);
    }
  }
}

// One host read for the part of a call the read-ahead could not serve
// (`count`: what is left of the program's call). A file whose bad spot lies
// somewhere in the next 64 KiB fails that read as a whole, though the bytes
// before the spot are readable: what is left of the call then goes to the
// host alone, as reading through would send it, and the window is emptied,
// since its bytes no longer end where the host is. A stream's failed read
// took nothing, so it is the call's failure.
uint16_t read_more(int16_t handle, unsigned char* to, uint16_t count, uint16_t* got) {
  File& f = files[handle];
  uint16_t error = 0;
  int32_t n = read_waiting(handle, f.data, SIZE, &error);
  if (n >= 0) {
    f.host += n;
    f.ahead = static_cast<uint32_t>(n);
    f.used = 0;
    *got = take_read_ahead(f, to, count);
    return 0;
  }
  f.ahead = f.used = 0;
  if (f.stream) return error;
  n = host::read(handle, to, count, &error);
  if (n < 0) return error;
  f.host += n;
  *got = static_cast<uint16_t>(n);
  return 0;
}

// The calls that the fast paths below do not serve, kept out of line so
// that those do not pay for these ones' registers.
[[gnu::noinline]] uint16_t read_slowly(int16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  File& f = files[handle];
  *done = 0;
  {
    Held held;
    settle_others(handle, false);
    if (f.gathered != 0) flush(handle);
  }
  // From here on only this handle's window changes (see the top).
  unsigned char* to = static_cast<unsigned char*>(buffer);
  if (!f.readable || !has_buffer(f)) {
    uint32_t n = 0;
    uint16_t code = read_through(handle, to, count, &n);
    f.host += n;
    *done = static_cast<uint16_t>(n);
    return code;
  }
  uint16_t got = take_read_ahead(f, to, count);
  if (got < count && !(f.stream && got != 0)) {
    // One host read per call, as reading through makes: a disk file gives
    // less than asked only at its end, a stream what it has, so a stream
    // that gave some does not wait for more. When part of the call was
    // served already, a failure shows at the next call.
    uint16_t more = 0;
    uint16_t code = read_more(handle, to + got, static_cast<uint16_t>(count - got), &more);
    if (code != 0 && got == 0) return code;
    got = static_cast<uint16_t>(got + more);
  }
  *done = got;
  return 0;
}

[[gnu::noinline]] uint16_t write_slowly(int16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  File& f = files[handle];
  *done = 0;
  {
    Held held;
    if (f.failed != 0) return f.failed;
    settle_others(handle, true);
    if (f.ahead != 0) {
      if (uint16_t code = drop_read_ahead(handle)) return code;
    }
    if (f.writable && has_buffer(f)) {
      if (f.gathered + count > SIZE && flush(handle) != 0) return f.failed;
      gather(f, buffer, count);
      *done = count;
      return 0;
    }
  }
  // Nothing of this handle is gathered, so its write needs no hold.
  uint32_t n = 0;
  uint16_t code = write_through(handle, buffer, count, &n);
  f.host += n;
  *done = static_cast<uint16_t>(n);
  return code;
}

[[gnu::noinline]] uint16_t write_copying(int16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  File& f = files[handle];
  if (!gathers_at_once(f, count)) return write_slowly(handle, buffer, count, done);
  gather(f, buffer, count);
  *done = count;
  return 0;
}

}  // namespace

void open(int16_t handle, host::Identity file, uint8_t access) {
  if (!BUFFERING) return;
  Held held;
  File& f = files[handle];
  f = File{.open = true, .id = file, .readable = access != dos::ACCESS_WRITE, .writable = access != dos::ACCESS_READ};
  mark_sharing(f);
}

void open_stream(int16_t handle, uint8_t access) {
  if (!BUFFERING) return;
  Held held;
  files[handle] = File{.open = true, .readable = access == dos::ACCESS_READ, .writable = access == dos::ACCESS_WRITE, .stream = true};
}

bool active(int16_t handle) { return files[handle].open; }

bool serves(int16_t handle, uint16_t count) {
  return static_cast<uint16_t>(handle) < HANDLES && count != 0 && files[handle].open;
}

uint16_t read(int16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  File& f = files[handle];
  // Nearly every call: served from what was read ahead, on a file that no
  // other handle has open (reading ahead, the handle gathers nothing).
  if (f.ahead - f.used >= count && !f.shared) {
    if (buffer != f.data + f.used) __builtin_memcpy(buffer, f.data + f.used, count);
    f.used += count;
    *done = count;
    return 0;
  }
  return read_slowly(handle, buffer, count, done);
}

uint16_t write(int16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  File& f = files[handle];
  // A piece built in the room (`room`) costs only its count; the calls on
  // every other path are out of line, so that this one saves no registers.
  if (gathers_at_once(f, count) && buffer == f.data + f.gathered) {
    __atomic_store_n(&f.gathered, f.gathered + count, __ATOMIC_RELEASE);
    *done = count;
    return 0;
  }
  return write_copying(handle, buffer, count, done);
}

uint8_t* room(int16_t handle, uint16_t size) {
  File& f = files[handle];
  return gathers_at_once(f, size) ? f.data + f.gathered : nullptr;
}

const uint8_t* view(int16_t handle, uint16_t size) {
  File& f = files[handle];
  return f.ahead - f.used >= size && !f.shared ? f.data + f.used : nullptr;
}

uint16_t seek(int16_t handle, int32_t offset, uint8_t origin, int64_t* to) {
  File& f = files[handle];
  // What a stream's seek does, if anything, is the host's to say.
  if (f.stream) return host::seek(handle, offset, origin, to);
  Held held;
  // The end of the file counts what the other handles have gathered.
  if (origin == dos::ORIGIN_END) settle_others(handle, false);
  if (f.gathered != 0) {
    // Appending seeks to the end before every write, where the gathered
    // bytes already end: no reason to write them out for that.
    int64_t here = f.host + f.gathered;
    if (seek_target(handle, here, offset, origin) == here) {
      *to = here;
      return 0;
    }
    if (flush(handle) != 0) return f.failed;
  }
  uint32_t unread = f.ahead - f.used;
  if (origin == dos::ORIGIN_HERE && f.ahead != 0) {
    // Position queries and the step back to a Ctrl-Z stay inside what was
    // read ahead.
    int64_t start = f.host - f.ahead;
    int64_t target = f.host - unread + offset;
    if (target >= start && target <= f.host) {
      f.used = static_cast<uint32_t>(target - start);
      *to = target;
      return 0;
    }
  }
  int64_t moved = 0;
  int64_t distance = origin == dos::ORIGIN_HERE ? offset - static_cast<int64_t>(unread) : offset;
  if (uint16_t code = host::seek(handle, distance, origin, &moved)) return code;
  f.host = moved;
  f.ahead = f.used = 0;
  *to = moved;
  return 0;
}

bool would_wait(int16_t handle) {
  File& f = files[handle];
  if (!f.stream || !f.readable || f.ahead != f.used) return false;
  // Without memory for a window, only the host can say.
  if (!has_buffer(f)) return !host::ready(handle);
  uint16_t error = 0;
  int32_t n = host::read(handle, f.data, SIZE, &error);
  if (n == host::WOULD_WAIT) return true;
  // What came is the window; a failure shows again at the read.
  f.ahead = n > 0 ? static_cast<uint32_t>(n) : 0;
  f.used = 0;
  return false;
}

uint16_t settle(int16_t handle) {
  Held held;
  settle_others(handle, true);
  File& f = files[handle];
  if (f.gathered != 0 && flush(handle) != 0) return f.failed;
  return drop_read_ahead(handle);
}

void before_emptying(host::Identity file) {
  Held held;
  for (int16_t h = 0; h < HANDLES; ++h) {
    File& g = files[h];
    if (!g.open || g.stream || !(g.id == file)) continue;
    if (g.gathered != 0) flush(h);
    drop_read_ahead(h);
  }
}

bool any() {
  for (const File& f : files) {
    if (f.open) return true;
  }
  return false;
}

uint16_t close(int16_t handle) {
  Held held;
  File& f = files[handle];
  if (f.gathered != 0) flush(handle);
  uint16_t failed = f.failed;
  if (f.data != nullptr) host::release(f.data);
  File closed = f;
  f = File{};
  mark_sharing(closed);
  return failed;
}

bool pending() {
  for (const File& f : files) {
    if (__atomic_load_n(&f.gathered, __ATOMIC_ACQUIRE) != 0) return true;
  }
  return false;
}

bool flush_all() {
  Held held;
  bool all = true;
  for (int16_t h = 0; h < HANDLES; ++h) {
    if (files[h].open && files[h].gathered != 0 && flush(h) != 0) all = false;
  }
  return all;
}

uint16_t read_through(int16_t handle, void* buffer, uint32_t count, uint32_t* done) {
  uint16_t error = 0;
  int32_t n = read_waiting(handle, buffer, count, &error);
  *done = n > 0 ? static_cast<uint32_t>(n) : 0;
  return n < 0 ? error : 0;
}

uint16_t write_through(int16_t handle, const void* buffer, uint32_t count, uint32_t* done) {
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  uint32_t total = 0;
  *done = 0;
  while (total < count) {
    uint16_t error = 0;
    int32_t n = host::write(handle, p + total, count - total, &error);
    if (n > 0) {
      total += static_cast<uint32_t>(n);
      continue;
    }
    if (n == host::WOULD_WAIT) {
      host::wait(handle, true);
      continue;
    }
    if (n < 0 && total == 0) return error;
    break;
  }
  *done = total;
  return 0;
}

}  // namespace dosrt::platform::buffered
