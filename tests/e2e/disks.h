// File systems of a test's own inside its sandbox, for full disks that
// nothing else fills or frees. Mounting needs root; each says whether it
// could, and a test without one skips.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "e2e/sandbox.h"
#include "filler.h"

namespace e2e {

using filler::fill_up;

// mkfs.*, filefrag and fuse2fs live in the system folders, which only
// root's PATH names: a user who can run them must not read "not installed".
inline const char SYSTEM_PATH[] = "PATH=\"$PATH:/usr/local/sbin:/usr/sbin:/sbin\"; ";

// A shell command run with the system folders on its PATH.
inline int run_shell(const std::string& command) { return std::system((SYSTEM_PATH + command).c_str()); }

inline bool have_tool(const char* tool) { return run_shell(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0; }

// Mounting takes root (CAP_SYS_ADMIN), FUSE aside: a test asks first rather
// than learn it after making an image, and says so in its skip.
inline bool may_mount() { return ::geteuid() == 0; }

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
  // Why it is not, for the test's skip message.
  const char* why_not() const { return may_mount() ? "cannot mount a tmpfs here" : "mounting a tmpfs needs root"; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
  bool mounted_ = false;
};

}  // namespace e2e

namespace e2e {

// The file systems a user's destination may live on, each made in an image
// file of the sandbox (tmpfs needs none) and mounted at the sandbox's
// "disk". Mounting needs root and a loop device; FUSE needs /dev/fuse, and
// a user who is not root fusermount as well.
struct FsKind {
  const char* name;
  const char* tool;   // what makes it, checked before trying
  const char* size;   // of the image
  const char* mkfs;   // run with the image's path appended
  bool fuse;          // mounted by fuse2fs instead of the kernel
};

inline const FsKind FILE_SYSTEMS[] = {
    {"tmpfs", "mount", "8m", "", false},
    {"ext4", "mkfs.ext4", "8M", "mkfs.ext4 -q -F -m 0", false},
    {"ext4_no_journal", "mkfs.ext4", "8M", "mkfs.ext4 -q -F -m 0 -O ^has_journal", false},
    {"xfs", "mkfs.xfs", "300M", "mkfs.xfs -q -f", false},  // its smallest
    {"btrfs", "mkfs.btrfs", "128M", "mkfs.btrfs -q -f", false},
    {"fuse2fs", "fuse2fs", "8M", "mkfs.ext4 -q -F -m 0", true},
};

inline void PrintTo(const FsKind& k, std::ostream* os) { *os << k.name; }

class Disk {
 public:
  Disk(const Sandbox& box, const FsKind& kind, const char* size = nullptr) : image_(box / "fs.img"), path_(box / "disk") {
    fs::create_directory(path_);
    const std::string image = "'" + image_.string() + "'", mount_point = "'" + path_.string() + "'";
    if (std::string(kind.name) == "tmpfs") {
      std::string options = std::string("size=") + (size ? size : kind.size);
      if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why_not_ = may_mount() ? "cannot mount a tmpfs" : "mounting a tmpfs needs root";
        return;
      }
    } else {
      // A user who is not root can mount only through FUSE; that, rather
      // than a tool they may lack too, is what keeps the kernel's file
      // systems from them.
      if (!kind.fuse && !may_mount()) {
        why_not_ = "mounting a file-system image needs root";
        if (!have_tool(kind.tool)) why_not_ += std::string(" (and ") + kind.tool + " is not installed)";
        return;
      }
      if (!have_tool(kind.tool)) {
        why_not_ = std::string(kind.tool) + " is not installed";
        return;
      }
      if (kind.fuse && ::access("/dev/fuse", R_OK | W_OK) != 0) {
        why_not_ = ::access("/dev/fuse", F_OK) == 0 ? "/dev/fuse is not open to this user" : "no /dev/fuse";
        return;
      }
      // A user's FUSE mount is made by the set-user-ID fusermount.
      if (kind.fuse && !may_mount() && !have_tool("fusermount")) {
        why_not_ = "a user's FUSE mount needs fusermount (fuse3), which is not installed";
        return;
      }
      const std::string make = "truncate -s " + std::string(size ? size : kind.size) + " " + image + " && " +
                               kind.mkfs + " " + image + " >/dev/null 2>&1";
      if (run_shell(make) != 0) {
        why_not_ = std::string("cannot make ") + kind.name;
        return;
      }
      const std::string mount = kind.fuse ? "fuse2fs " + image + " " + mount_point + " -o fakeroot >/dev/null 2>&1"
                                          : "mount -o loop " + image + " " + mount_point + " >/dev/null 2>&1";
      // fuse2fs may end with 0 though nothing was mounted: the folder's
      // device says whether something was.
      if (run_shell(mount) != 0 || !mount_point_at(path_)) {
        why_not_ = std::string("cannot mount ") + kind.name + (kind.fuse ? " through FUSE" : " (no loop device?)");
        return;
      }
    }
    mounted_ = true;
    user_fuse_ = kind.fuse && !may_mount();
  }
  ~Disk() {
    if (!mounted_) return;
    // A user's FUSE mount goes through fusermount; a mount still busy goes
    // lazily, so that the sandbox can go too.
    const std::string unmount = user_fuse_ ? "fusermount -u -z '" + path_.string() + "' >/dev/null 2>&1"
                                           : "umount '" + path_.string() + "' >/dev/null 2>&1";
    if (run_shell(unmount) != 0) ::umount2(path_.c_str(), MNT_DETACH);
  }
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;

  // Empty when mounted; else why not, for the test's skip message.
  const std::string& why_not() const { return why_not_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  long block() const {
    struct statvfs s;
    return ::statvfs(path_.c_str(), &s) == 0 ? static_cast<long>(s.f_frsize) : 4096;
  }
  // After everything written so far has reached the disk.
  long free_bytes() const {
    ::sync();
    struct statvfs s;
    return ::statvfs(path_.c_str(), &s) == 0 ? static_cast<long>(s.f_bavail * s.f_frsize) : -1;
  }

  // Fills the disk but for `bytes` (about: the file system decides what its
  // last bytes cost). The first call fills the most of it once; each later
  // call tops it up again through a small pad.
  bool leave_free(long bytes) {
    if (!filled_) {
      off_t size = fill_up(*this / "filler", 65536);
      if (::truncate((*this / "filler").c_str(), size > (4 << 20) ? size - (2 << 20) : size / 2) != 0) return false;
      filled_ = true;
    }
    const std::string pad = *this / "pad";
    ::unlink(pad.c_str());
    ::sync();
    off_t size = fill_up(pad, 4096);
    bool ok = ::truncate(pad.c_str(), size > bytes ? size - bytes : 0) == 0;
    ::sync();
    return ok;
  }

 private:
  static bool mount_point_at(const fs::path& path) {
    struct stat here, above;
    return ::stat(path.c_str(), &here) == 0 && ::stat(path.parent_path().c_str(), &above) == 0 &&
           here.st_dev != above.st_dev;
  }

  fs::path image_;
  fs::path path_;
  bool mounted_ = false;
  bool user_fuse_ = false;
  bool filled_ = false;
  std::string why_not_;
};

}  // namespace e2e
