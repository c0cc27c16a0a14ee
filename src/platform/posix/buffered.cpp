// Gathered writes and read-ahead for regular files (see buffered.h).
//
// A handle either gathers or reads ahead, never both, so one buffer serves
// it. The provider opened the host descriptor itself and shares it with
// nobody, so the host position is known without asking: `host`. What the
// program sees as its position is `host + gathered` while gathering and
// `host - (ahead - used)` while reading ahead; a window read ahead always
// ends at `host`, and a read that bypasses the window empties it.
//
// An ending signal's handler writes what is gathered (signals.cpp). Adding
// to a buffer stores the new count only after the bytes, in one store;
// every other change runs with those signals held back.
//
// Nothing is asked of the file system ahead of time: a gathered write takes
// only the space its bytes take, as writing through does, and the file
// system alone decides how much of them fits.
#include "platform/posix/buffered.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/posix.h"
#include "platform/posix/signals.h"

#ifdef DOSCOPY_WRITE_THROUGH
constexpr bool BUFFERING = false;  // the reference build the tests compare with
#else
constexpr bool BUFFERING = true;
#endif

namespace dosrt::platform::posix {

namespace {

constexpr int HANDLES = 20;
constexpr uint32_t SIZE = 64 * 1024;
constexpr uint32_t SMALL_PIECE = 512;

struct File {
  int fd = -1;  // -1: not buffered
  dev_t dev = 0;
  ino_t ino = 0;
  bool readable = false;
  bool writable = false;
  bool shared = false;            // another buffered handle has the same file
  unsigned char* data = nullptr;  // allocated at the first read or write
  off_t host = 0;                 // the host descriptor's position
  uint32_t gathered = 0;          // bytes that belong at `host`
  uint32_t ahead = 0;             // bytes read ahead, ending at `host`
  uint32_t used = 0;              // of those, bytes handed out already
  uint16_t failed = 0;            // DOS code of a write that failed late
};

File files[HANDLES];

// The bytes below `count` are in place before a signal's handler can see it.
void publish(File& f, uint32_t count) {
  std::atomic_signal_fence(std::memory_order_release);
  std::atomic_ref<uint32_t>(f.gathered).store(count, std::memory_order_relaxed);
}

// Adds bytes to the buffer; the caller knows that they fit.
void gather(File& f, const void* buffer, uint16_t count) {
  std::memcpy(f.data + f.gathered, buffer, count);
  publish(f, f.gathered + count);
}

bool same_host_file(const File& a, const File& b) {
  return a.fd >= 0 && b.fd >= 0 && a.dev == b.dev && a.ino == b.ino;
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
  if (f.data == nullptr) f.data = static_cast<unsigned char*>(std::malloc(SIZE));
  return f.data != nullptr;
}

// Writes what was gathered. The calls that brought it have all reported
// success, so a failure now cannot be told to them: the file keeps what the
// host took, and the failure stays with the handle, so that every later
// write fails and nothing lands after the hole.
//
// A nearly full file system may refuse a large write whole where it would
// take part of it in small ones (ext4 reserves room for each large page-cache
// folio at once). Once the host falls short, the rest goes in the runtime's
// own pieces, so the file keeps about what writing through would keep.
uint16_t flush(File& f) {
  uint32_t at = 0;
  uint32_t piece = f.gathered;
  while (at < f.gathered) {
    uint32_t want = f.gathered - at < piece ? f.gathered - at : piece;
    ssize_t n = ::write(f.fd, f.data + at, want);
    if (n > 0) {
      at += static_cast<uint32_t>(n);
      f.host += n;
      if (static_cast<uint32_t>(n) < want) piece = SMALL_PIECE;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (piece > SMALL_PIECE && (n == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) {
      piece = SMALL_PIECE;
      continue;
    }
    f.failed = n < 0 ? dos_error(errno, nullptr) : dos::GENERAL_FAILURE;
    break;
  }
  bool whole = at == f.gathered;
  f.gathered = 0;
  return whole ? 0 : f.failed;
}

// Puts the host position back where the program is.
uint16_t drop_read_ahead(File& f) {
  uint32_t unread = f.ahead - f.used;
  if (unread != 0) {
    off_t to = ::lseek(f.fd, f.host - unread, SEEK_SET);
    if (to < 0) return dos_error(errno, nullptr);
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
    if (g.gathered != 0) flush(g);
    if (dropping_reads) drop_read_ahead(g);
  }
}

// Where a seek would land, or -1 when that cannot be told without the host.
off_t seek_target(const File& f, off_t here, int32_t offset, int whence) {
  if (whence == SEEK_SET) return offset;
  if (whence == SEEK_CUR) return here + offset;
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return -1;
  return (st.st_size > here ? st.st_size : here) + offset;
}

uint16_t take_read_ahead(File& f, unsigned char* to, uint16_t count) {
  uint32_t n = f.ahead - f.used;
  if (n > count) n = count;
  std::memcpy(to, f.data + f.used, n);
  f.used += n;
  return static_cast<uint16_t>(n);
}

// One host read for the part of a call the read-ahead could not serve
// (`count`: what is left of the program's call). A file whose bad spot lies
// somewhere in the next 64 KiB fails that read as a whole, though the bytes
// before the spot are readable: what is left of the call then goes to the
// host alone, as reading through would send it, and the window is emptied,
// since its bytes no longer end where the host is.
uint16_t read_more(File& f, unsigned char* to, uint16_t count, uint16_t* got) {
  size_t n = 0;
  if (read_through(f.fd, f.data, SIZE, &n) == 0) {
    f.host += static_cast<off_t>(n);
    f.ahead = static_cast<uint32_t>(n);
    f.used = 0;
    *got = take_read_ahead(f, to, count);
    return 0;
  }
  f.ahead = f.used = 0;
  uint16_t code = read_through(f.fd, to, count, &n);
  f.host += static_cast<off_t>(n);
  *got = static_cast<uint16_t>(n);
  return code;
}

// The calls that the fast paths below do not serve, kept out of line so
// that those do not pay for these ones' registers.
[[gnu::noinline]] uint16_t read_slowly(int16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  SignalsHeld held;
  File& f = files[handle];
  *done = 0;
  settle_others(handle, false);
  if (f.gathered != 0) flush(f);
  unsigned char* to = static_cast<unsigned char*>(buffer);
  if (!f.readable || !has_buffer(f)) {
    size_t n = 0;
    uint16_t code = read_through(f.fd, to, count, &n);
    f.host += static_cast<off_t>(n);
    *done = static_cast<uint16_t>(n);
    return code;
  }
  uint16_t got = take_read_ahead(f, to, count);
  if (got < count) {
    // One host read per call, as reading through makes: a regular file
    // gives less than asked only at its end. When part of the call was
    // served already, a failure shows at the next call.
    uint16_t more = 0;
    uint16_t code = read_more(f, to + got, static_cast<uint16_t>(count - got), &more);
    if (code != 0 && got == 0) return code;
    got = static_cast<uint16_t>(got + more);
  }
  *done = got;
  return 0;
}

[[gnu::noinline]] uint16_t write_slowly(int16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  SignalsHeld held;
  File& f = files[handle];
  *done = 0;
  if (f.failed != 0) return f.failed;
  settle_others(handle, true);
  if (f.ahead != 0) {
    if (uint16_t code = drop_read_ahead(f)) return code;
  }
  if (f.writable && has_buffer(f)) {
    if (f.gathered + count > SIZE && flush(f) != 0) return f.failed;
    gather(f, buffer, count);
    *done = count;
    return 0;
  }
  size_t n = 0;
  uint16_t code = write_through(f.fd, buffer, count, &n);
  f.host += static_cast<off_t>(n);
  *done = static_cast<uint16_t>(n);
  return code;
}

}  // namespace

bool buffer_open(int16_t handle, int fd, uint8_t access) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!BUFFERING) return true;
  SignalsHeld held;
  File& f = files[handle];
  f = File{};
  f.fd = fd;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.readable = access != 1;
  f.writable = access != 0;
  mark_sharing(f);
  return true;
}

bool buffered(int16_t handle) { return files[handle].fd >= 0; }

uint16_t buffered_read(int16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  File& f = files[handle];
  // Nearly every call: served from what was read ahead, on a file that no
  // other handle has open (reading ahead, the handle gathers nothing).
  if (f.ahead - f.used >= count && !f.shared) {
    std::memcpy(buffer, f.data + f.used, count);
    f.used += count;
    *done = count;
    return 0;
  }
  return read_slowly(handle, buffer, count, done);
}

uint16_t buffered_write(int16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  File& f = files[handle];
  // Nearly every call: more for a buffer already gathering, on a file that
  // no other handle has open (gathering, the handle has read nothing ahead
  // and no write has failed).
  if (f.gathered != 0 && f.gathered + count <= SIZE && !f.shared) {
    gather(f, buffer, count);
    *done = count;
    return 0;
  }
  return write_slowly(handle, buffer, count, done);
}

uint16_t buffered_seek(int16_t handle, int32_t offset, int whence, off_t* to) {
  SignalsHeld held;
  File& f = files[handle];
  // The end of the file counts what the other handles have gathered.
  if (whence == SEEK_END) settle_others(handle, false);
  if (f.gathered != 0) {
    // Appending seeks to the end before every write, where the gathered
    // bytes already end: no reason to write them out for that.
    off_t here = f.host + f.gathered;
    if (seek_target(f, here, offset, whence) == here) {
      *to = here;
      return 0;
    }
    if (flush(f) != 0) return f.failed;
  }
  uint32_t unread = f.ahead - f.used;
  if (whence == SEEK_CUR && f.ahead != 0) {
    // Position queries and the step back to a Ctrl-Z stay inside what was
    // read ahead.
    off_t start = f.host - f.ahead;
    off_t target = f.host - unread + offset;
    if (target >= start && target <= f.host) {
      f.used = static_cast<uint32_t>(target - start);
      *to = target;
      return 0;
    }
  }
  off_t moved = ::lseek(f.fd, whence == SEEK_CUR ? offset - static_cast<off_t>(unread) : offset, whence);
  if (moved < 0) return dos_error(errno, nullptr);
  f.host = moved;
  f.ahead = f.used = 0;
  *to = moved;
  return 0;
}

uint16_t buffered_settle(int16_t handle) {
  SignalsHeld held;
  settle_others(handle, true);
  File& f = files[handle];
  if (f.gathered != 0 && flush(f) != 0) return f.failed;
  return drop_read_ahead(f);
}

void buffered_before_emptying(dev_t dev, ino_t ino) {
  SignalsHeld held;
  for (File& g : files) {
    if (g.fd < 0 || g.dev != dev || g.ino != ino) continue;
    if (g.gathered != 0) flush(g);
    drop_read_ahead(g);
  }
}

uint16_t buffered_close(int16_t handle) {
  SignalsHeld held;
  File& f = files[handle];
  if (f.gathered != 0) flush(f);
  uint16_t failed = f.failed;
  std::free(f.data);
  File closed = f;
  f = File{};
  mark_sharing(closed);
  return failed;
}

bool buffered_pending() {
  for (const File& f : files) {
    if (f.gathered != 0) return true;
  }
  return false;
}

bool buffered_flush_all() {
  SignalsHeld held;
  bool all = true;
  for (File& f : files) {
    if (f.fd >= 0 && f.gathered != 0 && flush(f) != 0) all = false;
  }
  return all;
}

}  // namespace dosrt::platform::posix
