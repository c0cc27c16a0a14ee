// File systems of a test's own inside its sandbox, for full disks that
// nothing else fills or frees. Mounting needs root; each says whether it
// could, and a test without one skips.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "e2e/sandbox.h"
#include "filler.h"

namespace e2e {

using filler::fill_up;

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
