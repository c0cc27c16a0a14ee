// File systems of a test's own inside its sandbox, for full disks that
// nothing else fills or frees. Mounting needs root; each says whether it
// could, and a test without one skips.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "e2e/sandbox.h"

namespace e2e {

// Writes the file at `path` until not one byte more fits; its size then.
inline off_t fill_up(const std::string& path, size_t chunk_size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 0;
  std::string chunk(chunk_size, 'f');
  off_t size = 0;
  for (size_t n = chunk.size(); n > 0;) {
    ssize_t w = ::write(fd, chunk.data(), n);
    if (w > 0) {
      size += w;
    } else {
      n /= 2;
    }
  }
  ::fsync(fd);
  ::close(fd);
  return size;
}

// A tmpfs of `size` (mount's notation: "64k") at the sandbox's "disk".
class Tmpfs {
 public:
  Tmpfs(const Sandbox& box, const char* size) : path_(box / "disk") {
    fs::create_directory(path_);
    std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool mounted() const { return mounted_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
  bool mounted_ = false;
};

}  // namespace e2e
