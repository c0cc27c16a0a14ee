// DOS services over POSIX: opening by name, errno to DOS codes, and the host
// calls over descriptors that the hosted handle table (platform/hosted.h)
// and the buffering layer stand on.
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
#include "platform/hosted.h"
#include "platform/platform.h"
#include "platform/posix/signals.h"

namespace dosrt::platform {

// Files past 2 and 4 GiB are read, written and sought on 32-bit hosts too.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

namespace {

using namespace dos;

int fd_of(int16_t handle) { return static_cast<int>(hosted::native(handle)); }

// Descriptors the provider made non-blocking: sources that can keep a read
// waiting (pipes, FIFOs, terminals, devices) opened for reading alone, and
// the pipes and devices the buffering layer gathers for. A read or a write
// that would wait says so at no extra cost, so that the gathered bytes go
// out first and the wait itself lets signals in.
bool says_when_waiting[HANDLES];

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

hosted::Type type_of(const struct stat& st, int fd) {
  if (S_ISREG(st.st_mode)) return hosted::Type::DISK;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return hosted::Type::PIPE;
  return ::isatty(fd) ? hosted::Type::TERMINAL : hosted::Type::DEVICE;
}

// Installs a fresh descriptor under the lowest free DOS handle. Its open
// file is this process's alone (a reopened /dev/stdin is a new one too), so
// its non-blocking mark reaches nobody else.
uint16_t adopt(int fd, uint8_t access, int16_t* handle) {
  struct stat st;
  if (::fstat(fd, &st) != 0) st.st_mode = 0;
  hosted::Type type = type_of(st, fd);
  *handle = hosted::adopt(fd, type, posix::identity(st), access);
  if (type != hosted::Type::DISK && access == ACCESS_READ && !says_when_waiting[*handle]) {
    says_when_waiting[*handle] = set_non_blocking(fd);
  }
  return 0;
}

// The handle is known to be open, so a host EBADF on it means it was opened
// for the other direction, which DOS refuses as access denied.
uint16_t failure(int e) { return e == EBADF ? ACCESS_DENIED : posix::dos_error(e, nullptr); }

bool has_input(int fd) {
  struct pollfd source = {fd, POLLIN, 0};
  return ::poll(&source, 1, 0) != 0;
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
  if (hosted::full()) return TOO_MANY_OPEN;
  struct stat st;
  if (::stat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ACCESS_DENIED;
    if (S_ISREG(st.st_mode) && read_only(st)) return ACCESS_DENIED;
    if (S_ISREG(st.st_mode)) buffered::before_emptying(posix::identity(st));
  }
  mode_t mode = (attribute & ATTR_READ_ONLY) ? 0444 : 0666;
  int fd = open_for_writing(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return posix::dos_error(errno, path);
  return adopt(fd, ACCESS_BOTH, handle);
}

uint16_t open_file(const char* path, uint8_t access, int16_t* handle) {
  if (access > ACCESS_BOTH) return INVALID_ACCESS;
  if (hosted::full()) return TOO_MANY_OPEN;
  static const int host_access[] = {O_RDONLY, O_WRONLY, O_RDWR};
  // A reader waits, as cat does: for a FIFO's writer, for a lease's holder.
  // Without a writer a FIFO would read as empty at once.
  int flags = host_access[access] | O_CLOEXEC;
  int fd = access == ACCESS_READ ? open_retrying(path, flags, 0) : open_for_writing(path, flags, 0);
  if (fd < 0) return posix::dos_error(errno, path);
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
      (access != ACCESS_READ && S_ISREG(st.st_mode) && read_only(st))) {
    // DOS opens no directory as a file, and its read-only attribute binds
    // every user, the superuser included.
    ::close(fd);
    return ACCESS_DENIED;
  }
  return adopt(fd, access, handle);
}

uint16_t get_attributes(const char* path, uint16_t* attributes) {
  struct stat st;
  if (::stat(path, &st) != 0) return posix::dos_error(errno, path);
  uint16_t a = S_ISDIR(st.st_mode) ? ATTR_DIRECTORY : ATTR_ARCHIVE;
  if (read_only(st)) a |= ATTR_READ_ONLY;
  *attributes = a;
  return 0;
}

bool same_file(int16_t handle, const char* /*handle_path*/, const char* path) {
  if (!hosted::on_host(handle)) return false;
  struct stat open_file, named;
  if (::fstat(fd_of(handle), &open_file) != 0 || ::stat(path, &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// --- The host calls under the handle table and the buffering layer ---------------

namespace host {

// A standard handle is shared with other processes, so it is left blocking:
// what is gathered goes out whenever it has nothing ready.
int32_t read(int16_t handle, void* buffer, uint32_t count, uint16_t* error) {
  int fd = fd_of(handle);
  if (!says_when_waiting[handle] && !buffered::active(handle) && buffered::pending() && !has_input(fd)) {
    return WOULD_WAIT;
  }
  ssize_t n;
  do {
    n = ::read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) return static_cast<int32_t>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK) return WOULD_WAIT;
  *error = failure(errno);
  return -1;
}

int32_t write(int16_t handle, const void* buffer, uint32_t count, uint16_t* error) {
  for (;;) {
    ssize_t n = ::write(fd_of(handle), buffer, count);
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return WOULD_WAIT;
    if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return 0;
    *error = failure(errno);
    return -1;
  }
}

void wait(int16_t handle, bool writing) {
  struct pollfd ready = {fd_of(handle), static_cast<short>(writing ? POLLOUT : POLLIN), 0};
  while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
}

bool ready(int16_t handle) { return has_input(fd_of(handle)); }

bool stream(int16_t handle, uint8_t) { return says_when_waiting[handle] = set_non_blocking(fd_of(handle)); }

uint16_t close(int16_t handle) {
  says_when_waiting[handle] = false;
  if (::close(fd_of(handle)) != 0 && errno != EINTR) return posix::dos_error(errno, nullptr);
  return 0;
}

uint16_t cut(int16_t handle) {
  int fd = fd_of(handle);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  off_t here = ::lseek(fd, 0, SEEK_CUR);
  if (here < 0 || ::ftruncate(fd, here) != 0) return posix::dos_error(errno, nullptr);
  return 0;
}

uint16_t device_info(int16_t handle, uint16_t* info) {
  struct stat st;
  if (::fstat(fd_of(handle), &st) != 0) return posix::dos_error(errno, nullptr);
  *info = S_ISCHR(st.st_mode) ? INFO_DEVICE : 0;
  return 0;
}

void exit(uint8_t status) { ::_exit(status); }

uint16_t seek(int16_t handle, int64_t offset, uint8_t origin, int64_t* to) {
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  off_t moved = ::lseek(fd_of(handle), offset, whence[origin]);
  if (moved < 0) return posix::dos_error(errno, nullptr);
  *to = moved;
  return 0;
}

uint16_t length(int16_t handle, int64_t* bytes) {
  struct stat st;
  if (::fstat(fd_of(handle), &st) != 0) return posix::dos_error(errno, nullptr);
  *bytes = st.st_size;
  return 0;
}

void* allocate(uint32_t size) { return std::malloc(size); }
void release(void* block) { std::free(block); }

}  // namespace host

}  // namespace dosrt::platform
