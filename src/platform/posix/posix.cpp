// DOS services over POSIX. DOS handles 0 to 19 are this provider's own table
// over host descriptors, so handle numbers, the 20-handle limit and the DOS
// error codes behave as they do under DOS.
#include "platform/posix/posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/buffered.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "platform/posix/signals.h"

namespace dosrt::platform {

// Files past 2 and 4 GiB are read, written and sought on 32-bit hosts too.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

namespace {

constexpr int FREE = -1;
constexpr int NUL_DEVICE = -2;  // AUX and PRN: read nothing, swallow writes

using namespace dos;

int host_fd[HANDLES] = {0, 1, 2, NUL_DEVICE, NUL_DEVICE, FREE, FREE, FREE, FREE, FREE,
                        FREE, FREE, FREE, FREE, FREE, FREE, FREE, FREE, FREE, FREE};
// Sources that can keep a read waiting (pipes, FIFOs, terminals, sockets,
// devices) opened for reading alone: the provider made their descriptors
// non-blocking, so a read tells it, at no extra cost, when it would wait.
bool says_when_waiting[HANDLES];

bool valid(int16_t handle) { return handle >= 0 && handle < HANDLES && host_fd[handle] != FREE; }

bool parent_is_directory(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return true;
  char parent[4096];
  size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (n >= sizeof parent) return false;
  std::memcpy(parent, path, n);
  parent[n] = '\0';
  struct stat st;
  return ::stat(parent, &st) == 0 && S_ISDIR(st.st_mode);
}

bool read_only(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

int lowest_free() {
  for (int h = 0; h < HANDLES; ++h) {
    if (host_fd[h] == FREE) return h;
  }
  return -1;
}

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens for writing without waiting for a FIFO's reader, which might never
// come: the open fails at once instead. A lease is different: only an open
// that waits makes its holder give the file up, so a lease's EWOULDBLOCK gets
// a second try that waits.
int open_for_writing(const char* path, int flags, mode_t mode) {
  int fd = open_retrying(path, flags | O_NONBLOCK, mode);
  if (fd < 0 && errno == EWOULDBLOCK) return open_retrying(path, flags, mode);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool set_non_blocking(int fd) { return ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0; }

// A pipe or FIFO read or written alone, or a device written that no person
// watches: the buffering layer reads ahead or gathers for it. A terminal is
// written as the program writes.
bool streams(const struct stat& st, int fd, uint8_t access) {
  if (S_ISFIFO(st.st_mode)) return access != 2;
  return S_ISCHR(st.st_mode) && access == 1 && !::isatty(fd);
}

// Installs a fresh host descriptor under the lowest free DOS handle. The
// descriptor's open file is this process's alone (a reopened /dev/stdin is
// a new one too), so its non-blocking mark reaches nobody else: a read or a
// write that would wait says so at no extra cost, so that the gathered
// bytes go out first, and the wait itself lets signals in.
uint16_t adopt(int fd, uint8_t access, int16_t* handle) {
  int h = lowest_free();
  host_fd[h] = fd;
  *handle = static_cast<int16_t>(h);
  struct stat st;
  if (::fstat(fd, &st) != 0) st.st_mode = 0;
  bool regular = S_ISREG(st.st_mode);
  if (regular) {
    buffered::open(*handle, posix::identity(st), access);
  } else if (streams(st, fd, access) && set_non_blocking(fd)) {
    buffered::open_stream(*handle, access);
  }
  says_when_waiting[h] = !regular && access == 0 && set_non_blocking(fd);
  return 0;
}

// The handle is known to be open, so a host EBADF on it means it was opened
// for the other direction, which DOS refuses as access denied.
uint16_t failure(int e) { return e == EBADF ? ACCESS_DENIED : posix::dos_error(e, nullptr); }

// A read from a source that may keep the program waiting. Nothing the
// program wrote may wait with it: the gathered bytes go out first. On a
// descriptor that says when it would wait that happens only when it would;
// on another (a standard handle, shared with other processes and so left as
// it is) whenever the source has nothing ready and something is gathered.
uint16_t read_source(int16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  int fd = host_fd[handle];
  struct pollfd source = {fd, POLLIN, 0};
  if (!says_when_waiting[handle] && buffered::pending() && ::poll(&source, 1, 0) == 0) {
    buffered::flush_all();
  }
  for (;;) {
    ssize_t n = ::read(fd, buffer, count);
    if (n >= 0) {
      *done = static_cast<uint16_t>(n);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return failure(errno);
    buffered::flush_all();
    while (::poll(&source, 1, -1) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

namespace posix {

host::Identity identity(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

void init() {
  // A standard descriptor the caller closed must not be handed out again as
  // a file: the command's messages would then land in that file.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int nul = ::open("/dev/null", O_RDWR);
      if (nul >= 0 && nul != fd) {
        ::dup2(nul, fd);
        ::close(nul);
      }
    }
  }
  // DOS reports a full disk as a short write; a file-size limit must do the same.
  std::signal(SIGXFSZ, SIG_IGN);
  // Nor does a DOS program die when its output has no reader any more: the
  // write fails and the program ends with the status it chooses.
  std::signal(SIGPIPE, SIG_IGN);
  catch_ending_signals();
}

uint16_t dos_error(int e, const char* path) {
  switch (e) {
    case ENOENT:
      return path != nullptr && !parent_is_directory(path) ? PATH_NOT_FOUND : FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case ENXIO:
      return ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
      return TOO_MANY_OPEN;
    case EBADF:
      return INVALID_HANDLE;
    case EINVAL:
      return INVALID_ACCESS;
    case EIO:
      return READ_FAULT;
    default:
      return GENERAL_FAILURE;
  }
}

}  // namespace posix

uint16_t create_file(const char* path, uint16_t attribute, int16_t* handle) {
  if (lowest_free() < 0) return TOO_MANY_OPEN;
  struct stat st;
  if (::stat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ACCESS_DENIED;
    if (S_ISREG(st.st_mode) && read_only(st)) return ACCESS_DENIED;
    if (S_ISREG(st.st_mode)) buffered::before_emptying(posix::identity(st));
  }
  mode_t mode = (attribute & ATTR_READ_ONLY) ? 0444 : 0666;
  int fd = open_for_writing(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return posix::dos_error(errno, path);
  return adopt(fd, 2, handle);
}

uint16_t open_file(const char* path, uint8_t access, int16_t* handle) {
  if (access > 2) return INVALID_ACCESS;
  if (lowest_free() < 0) return TOO_MANY_OPEN;
  static const int host_access[] = {O_RDONLY, O_WRONLY, O_RDWR};
  // A reader waits, as cat does: for a FIFO's writer, for a lease's holder.
  // Without a writer a FIFO would read as empty at once.
  int flags = host_access[access] | O_CLOEXEC;
  int fd = access == 0 ? open_retrying(path, flags, 0) : open_for_writing(path, flags, 0);
  if (fd < 0) return posix::dos_error(errno, path);
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (access != 0 && S_ISREG(st.st_mode) && read_only(st))) {
    // DOS opens no directory as a file, and its read-only attribute binds
    // every user, the superuser included.
    ::close(fd);
    return ACCESS_DENIED;
  }
  return adopt(fd, access, handle);
}

uint16_t close_handle(int16_t handle) {
  if (!valid(handle)) return INVALID_HANDLE;
  // Bytes lost after their writes had succeeded must show somewhere.
  uint16_t lost = buffered::active(handle) ? buffered::close(handle) : 0;
  int fd = host_fd[handle];
  host_fd[handle] = FREE;
  says_when_waiting[handle] = false;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return posix::dos_error(errno, nullptr);
  return lost;
}

namespace {

// Everything but a buffered handle's reads and writes (buffered::serves).
[[gnu::noinline]] uint16_t read_unbuffered(int16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  if (!valid(handle)) return INVALID_HANDLE;
  int fd = host_fd[handle];
  *done = 0;
  if (fd == NUL_DEVICE || count == 0) return 0;
  return read_source(handle, buffer, count, done);
}

[[gnu::noinline]] uint16_t write_unbuffered(int16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  if (!valid(handle)) return INVALID_HANDLE;
  int fd = host_fd[handle];
  *done = 0;
  if (fd == NUL_DEVICE) {
    *done = count;
    return 0;
  }
  if (count == 0) {
    if (buffered::active(handle)) {
      if (uint16_t code = buffered::settle(handle)) return code;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      off_t here = ::lseek(fd, 0, SEEK_CUR);
      if (here < 0 || ::ftruncate(fd, here) != 0) return posix::dos_error(errno, nullptr);
    }
    return 0;
  }
  uint32_t n = 0;
  uint16_t code = buffered::write_through(handle, buffer, count, &n);
  *done = static_cast<uint16_t>(n);
  return code;
}

}  // namespace

uint16_t read_handle(int16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  if (buffered::serves(handle, count)) return buffered::read(handle, buffer, count, done);
  return read_unbuffered(handle, buffer, count, done);
}

uint16_t write_handle(int16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  if (buffered::serves(handle, count)) return buffered::write(handle, buffer, count, done);
  return write_unbuffered(handle, buffer, count, done);
}

uint16_t seek_handle(int16_t handle, int32_t offset, uint8_t origin, int32_t* position) {
  if (!valid(handle)) return INVALID_HANDLE;
  if (origin > 2) return INVALID_FUNCTION;
  int fd = host_fd[handle];
  if (fd == NUL_DEVICE) {
    *position = 0;
    return 0;
  }
  int64_t to;
  uint16_t code = buffered::active(handle) ? buffered::seek(handle, offset, origin, &to)
                                           : host::seek(handle, offset, origin, &to);
  if (code != 0) return code;
  *position = static_cast<int32_t>(to);
  return 0;
}

uint16_t get_attributes(const char* path, uint16_t* attributes) {
  struct stat st;
  if (::stat(path, &st) != 0) return posix::dos_error(errno, path);
  uint16_t a = S_ISDIR(st.st_mode) ? ATTR_DIRECTORY : ATTR_ARCHIVE;
  if (read_only(st)) a |= ATTR_READ_ONLY;
  *attributes = a;
  return 0;
}

uint16_t device_info(int16_t handle, uint16_t* info) {
  if (!valid(handle)) return INVALID_HANDLE;
  int fd = host_fd[handle];
  if (fd == NUL_DEVICE) {
    *info = INFO_DEVICE;
    return 0;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) return posix::dos_error(errno, nullptr);
  *info = S_ISCHR(st.st_mode) ? INFO_DEVICE : 0;
  return 0;
}

bool read_would_wait(int16_t handle) {
  if (buffered::serves(handle, 1)) return buffered::would_wait(handle);
  if (!valid(handle) || host_fd[handle] < 0) return false;
  struct pollfd source = {host_fd[handle], POLLIN, 0};
  return ::poll(&source, 1, 0) == 0;
}

bool same_file(int16_t handle, const char* /*handle_path*/, const char* path) {
  if (!valid(handle) || host_fd[handle] < 0) return false;
  struct stat open_file, named;
  if (::fstat(host_fd[handle], &open_file) != 0 || ::stat(path, &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// DOS writes every byte at its call, so by exit nothing is pending; here the
// gathered bytes go now, and if they cannot, the copy must not end as if
// it were whole.
void terminate(uint8_t status) {
  if (!buffered::flush_all() && status == 0) status = 255;
  ::_exit(status);
}

// --- The host calls under the buffering layer ---------------------------------

namespace host {

int32_t read(int16_t handle, void* buffer, uint32_t count, uint16_t* error) {
  ssize_t n;
  do {
    n = ::read(host_fd[handle], buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) return static_cast<int32_t>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK) return WOULD_WAIT;
  *error = failure(errno);
  return -1;
}

int32_t write(int16_t handle, const void* buffer, uint32_t count, uint16_t* error) {
  for (;;) {
    ssize_t n = ::write(host_fd[handle], buffer, count);
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return WOULD_WAIT;
    if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return 0;
    *error = failure(errno);
    return -1;
  }
}

void wait(int16_t handle, bool writing) {
  struct pollfd ready = {host_fd[handle], static_cast<short>(writing ? POLLOUT : POLLIN), 0};
  while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
}

uint16_t seek(int16_t handle, int64_t offset, uint8_t origin, int64_t* to) {
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  off_t moved = ::lseek(host_fd[handle], offset, whence[origin]);
  if (moved < 0) return posix::dos_error(errno, nullptr);
  *to = moved;
  return 0;
}

uint16_t length(int16_t handle, int64_t* bytes) {
  struct stat st;
  if (::fstat(host_fd[handle], &st) != 0) return posix::dos_error(errno, nullptr);
  *bytes = st.st_size;
  return 0;
}

void* allocate(uint32_t size) { return std::malloc(size); }
void release(void* block) { std::free(block); }

}  // namespace host

}  // namespace dosrt::platform
