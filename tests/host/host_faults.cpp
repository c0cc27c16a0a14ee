/*
 * Fault injection for tests, through the linker-wrapped read and write: reads whose range touches
 * a marked span of one file fail with EIO, writes to regular writable files can be cut to a byte
 * budget and then refused with ENOSPC, can fail with EIO from a chosen call on, or can raise a
 * signal after a chosen call. The setters store this state in file-scope variables that both
 * wrappers check on every call; clear disarms them while the call counter keeps counting.
 */
#include "host/host_faults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

extern "C" ssize_t __real_read(int fd, void* buffer, size_t count);
extern "C" ssize_t __real_write(int fd, const void* buffer, size_t count);

namespace host_faults {
namespace {

// The file is matched by device and inode, so any path or handle to it, hard links included, hits
// the spot.
dev_t bad_dev = 0;
ino_t bad_ino = 0;
bool spotted = false;
off_t bad_from = 0, bad_to = 0;
// Negative means no byte budget.
long room = -1;
int writes_until_failure = 0;
std::atomic<long> writes{0};
int writes_until_signal = 0;
int signal_to_raise = 0;

// A regular file open for writing: where a full disk would show.
bool writable_file(int fd) {
  struct stat st;
  int flags = ::fcntl(fd, F_GETFL);
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

}  // namespace

void bad_spot(const char* path, off_t from, off_t to) {
  struct stat st;
  spotted = ::stat(path, &st) == 0;
  bad_dev = st.st_dev;
  bad_ino = st.st_ino;
  bad_from = from;
  bad_to = to;
}

void write_room(long bytes) { room = bytes; }
long room_left() { return room; }
void failing_writes_from(int nth) { writes_until_failure = nth; }

long write_calls() { return writes; }

void signal_after_write(int nth, int signal) {
  writes_until_signal = nth;
  signal_to_raise = signal;
}

void clear() {
  spotted = false;
  room = -1;
  writes_until_failure = 0;
  writes_until_signal = 0;
}

}  // namespace host_faults

using namespace host_faults;

extern "C" ssize_t __wrap_read(int fd, void* buffer, size_t count) {
  struct stat st;
  if (spotted && count > 0 && ::fstat(fd, &st) == 0 && st.st_dev == bad_dev && st.st_ino == bad_ino) {
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    // The read covers [at, at+count); for example at 512, count 512 and spot [1000, 1001): 512 <
    // 1001 and 1024 > 1000, so EIO.
    if (at >= 0 && at < bad_to && at + static_cast<off_t>(count) > bad_from) {
      errno = EIO;
      return -1;
    }
  }
  return __real_read(fd, buffer, count);
}

extern "C" ssize_t __wrap_write(int fd, const void* buffer, size_t count) {
  // Counts every call, whatever the target and whether it later fails.
  ++writes;
  if ((room >= 0 || writes_until_failure > 0) && count > 0 && writable_file(fd)) {
    if (writes_until_failure > 0 && --writes_until_failure == 0) {
      // Later calls decrement 1 to 0 again, so each one fails.
      writes_until_failure = 1;  // and every one after it
      errno = EIO;
      return -1;
    }
    if (room >= 0) {
      if (room == 0) {
        errno = ENOSPC;
        return -1;
      }
      // With room 100, a 128-byte write takes 100, room drops to 0, and the next write gets
      // ENOSPC.
      if (static_cast<long>(count) > room) count = static_cast<size_t>(room);
      ssize_t n = __real_write(fd, buffer, count);
      if (n > 0) room -= n;
      return n;
    }
  }
  ssize_t n = __real_write(fd, buffer, count);
  // Raised only after the real write has returned.
  if (writes_until_signal > 0 && count > 0 && writable_file(fd) && --writes_until_signal == 0) ::raise(signal_to_raise);
  return n;
}
