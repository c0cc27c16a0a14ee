// A full disk and a file-size limit, with writes gathered: the destination
// must end where writing through would have ended it, byte for byte, with
// the same status. The reference is the same command built to write every
// piece straight to the host (doscopy_write_through); both run on the same
// source at the same fill level. Where the host cannot promise space ahead
// (ext4), what remains is that the destination is a clean prefix and the
// status says the copy is incomplete.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/disks.h"
#include "e2e/sandbox.h"
#include "e2e/text_model.h"

namespace e2e {
namespace {

// Moves every piece edge of the copy by `shift` bytes, so that the point
// where the room ends falls at another offset inside the 128-byte pieces and
// the 512-byte buffers.
std::string shifted_source(int shift) { return std::string(static_cast<size_t>(shift), 'a') + numbered_lines(8000); }

struct Result {
  int status;
  std::string dst;
};


Options with_limit(rlim_t limit, const char* program) {
  Options o;
  o.program = program;
  o.in_child = [limit] {
    ::alarm(20);
    ::signal(SIGXFSZ, SIG_DFL);  // the command must not die of it
    struct rlimit rl = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
  };
  return o;
}

// --- The file-size limit: room to the byte ---------------------------------

struct Limit {
  long bytes;
  int shift;
};

class SizeLimit : public ::testing::TestWithParam<Limit> {};

TEST_P(SizeLimit, CutsTheCopyWhereWritingThroughDoes) {
  const Limit& c = GetParam();
  const std::string source = shifted_source(c.shift);
  const std::string want = expected_copy(source);
  Result runs[2];
  const char* programs[2] = {DOSCOPY_PATH, DOSCOPY_THROUGH_PATH};
  for (int i = 0; i < 2; ++i) {
    Sandbox box;
    box.put("src", source);
    box.put("dst", "an old destination");
    Outcome r = box.run({"src", "dst"}, with_limit(static_cast<rlim_t>(c.bytes), programs[i]));
    ASSERT_EQ(r.signal, 0) << programs[i];
    runs[i] = {r.status, box.get("dst")};
  }
  EXPECT_EQ(runs[0].status, runs[1].status);
  EXPECT_EQ(runs[0].dst, runs[1].dst) << first_difference(runs[0].dst, runs[1].dst);
  // And writing through keeps all that fits, as ever.
  size_t fits = std::min(want.size(), static_cast<size_t>(c.bytes));
  EXPECT_EQ(runs[0].dst, want.substr(0, fits)) << first_difference(runs[0].dst, want.substr(0, fits));
  EXPECT_EQ(runs[0].status, fits == want.size() ? 0 : 255);
}

std::vector<Limit> limits() {
  std::vector<Limit> cases;
  for (long bytes : {0L, 1L, 127L, 128L, 129L, 257L, 511L, 512L, 513L, 4095L, 4096L, 4097L, 65535L, 65536L, 65537L,
                     65536L + 129, 131071L, 131072L, 196613L, 1L << 20}) {
    cases.push_back({bytes, 0});
  }
  for (int shift : {1, 63, 127, 128, 129, 511}) {
    for (long bytes : {128L, 512L, 4096L, 65536L}) cases.push_back({bytes, shift});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Room, SizeLimit, ::testing::ValuesIn(limits()), [](const auto& info) {
  return "limit_" + std::to_string(info.param.bytes) + "_shift_" + std::to_string(info.param.shift);
});

// --- A full tmpfs: room in whole pages ---------------------------------------

// A tmpfs of its own, full but for `pages` pages. A tmpfs counts its room in
// pages, so the shift of the source is what moves the cut across the pieces.
class FullTmpfs : public Tmpfs {
 public:
  FullTmpfs(const Sandbox& box, int pages) : Tmpfs(box, "512k") {
    if (!mounted()) return;
    off_t size = fill_up(*this / "filler", 4096);
    ok_ = ::truncate((*this / "filler").c_str(), size - static_cast<off_t>(pages) * 4096) == 0;
  }
  bool ready() const { return mounted() && ok_; }

 private:
  bool ok_ = false;
};

struct Room {
  int pages;
  int shift;
};

class TmpfsRoom : public ::testing::TestWithParam<Room> {};

TEST_P(TmpfsRoom, CutsTheCopyWhereWritingThroughDoes) {
  const Room& c = GetParam();
  const std::string source = shifted_source(c.shift);
  const std::string want = expected_copy(source);
  Result runs[2];
  const char* programs[2] = {DOSCOPY_PATH, DOSCOPY_THROUGH_PATH};
  for (int i = 0; i < 2; ++i) {
    Sandbox box;
    FullTmpfs disk(box, c.pages);
    if (!disk.ready()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    box.put("src", source);
    Outcome r = box.run({"src", disk / "dst"}, with_limit(RLIM_INFINITY, programs[i]));
    ASSERT_EQ(r.signal, 0) << programs[i];
    runs[i] = {r.status, read_file(disk / "dst")};
  }
  EXPECT_EQ(runs[0].status, runs[1].status);
  EXPECT_EQ(runs[0].dst, runs[1].dst) << first_difference(runs[0].dst, runs[1].dst);
  EXPECT_TRUE(is_prefix(runs[0].dst, want));
  size_t fits = std::min(want.size(), static_cast<size_t>(c.pages) * 4096);
  EXPECT_EQ(runs[0].dst.size(), fits);
  EXPECT_EQ(runs[0].status, fits == want.size() ? 0 : 255);
}

std::vector<Room> rooms() {
  std::vector<Room> cases;
  for (int pages : {1, 2, 15, 16, 17, 33, 60}) {
    for (int shift : {0, 1, 64, 127, 128, 129, 511, 513}) cases.push_back({pages, shift});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Pages, TmpfsRoom, ::testing::ValuesIn(rooms()), [](const auto& info) {
  return std::to_string(info.param.pages) + "_pages_shift_" + std::to_string(info.param.shift);
});

// --- A nearly full ext4 image: the host promises nothing exactly ------------

bool have(const char* tool) {
  std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// An ext4 file system on a loop device, filled and then given `kib` KiB of
// room back. Needs root, mkfs.ext4 and a free loop device.
class FullExt4 {
 public:
  FullExt4(const Sandbox& box, bool journal, int kib) : image_(box / "ext4.img"), path_(box / "disk") {
    fs::create_directory(path_);
    const std::string mkfs = "truncate -s 8M '" + image_.string() + "' && mkfs.ext4 -q -F -m 0 " +
                             (journal ? "" : "-O ^has_journal ") + "'" + image_.string() + "' >/dev/null 2>&1";
    if (!have("mkfs.ext4") || std::system(mkfs.c_str()) != 0) return;
    const std::string mount = "mount -o loop '" + image_.string() + "' '" + path_.string() + "' >/dev/null 2>&1";
    mounted_ = std::system(mount.c_str()) == 0;
    if (!mounted_) return;
    const std::string filler = (path_ / "filler").string();
    off_t keep = fill_up(filler, 65536) - static_cast<off_t>(kib) * 1024;
    if (::truncate(filler.c_str(), keep < 0 ? 0 : keep) != 0) ok_ = false;
    ::sync();
  }
  ~FullExt4() {
    if (mounted_) std::system(("umount '" + path_.string() + "' >/dev/null 2>&1").c_str());
  }
  bool mounted() const { return mounted_ && ok_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path image_;
  fs::path path_;
  bool mounted_ = false;
  bool ok_ = true;
};

struct Ext4Room {
  bool journal;
  int kib;
};

class Ext4NearlyFull : public ::testing::TestWithParam<Ext4Room> {};

TEST_P(Ext4NearlyFull, LeavesACleanPrefixAndSaysSo) {
  const Ext4Room& c = GetParam();
  const std::string source = shifted_source(0);
  const std::string want = expected_copy(source);
  Sandbox box;
  FullExt4 disk(box, c.journal, c.kib);
  if (!disk.mounted()) GTEST_SKIP() << "no ext4 loop mount here (needs root, mkfs.ext4, a loop device)";
  box.put("src", source);
  Outcome r = box.run({"src", disk / "dst"}, with_limit(RLIM_INFINITY, DOSCOPY_PATH));
  ASSERT_EQ(r.signal, 0);
  std::string got = read_file(disk / "dst");
  EXPECT_TRUE(is_prefix(got, want)) << first_difference(got, want.substr(0, got.size()));
  EXPECT_EQ(r.status, got.size() == want.size() ? 0 : 255) << got.size() << " of " << want.size() << " bytes";
  std::printf("[ measure  ] ext4 %s, %d KiB free: %zu of %zu bytes, status %d\n", c.journal ? "journal" : "no journal",
              c.kib, got.size(), want.size(), r.status);
}

std::vector<Ext4Room> ext4_rooms() {
  std::vector<Ext4Room> cases;
  for (bool journal : {false, true}) {
    for (int kib : {0, 1, 4, 13, 64, 65, 100, 150, 300}) cases.push_back({journal, kib});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Room, Ext4NearlyFull, ::testing::ValuesIn(ext4_rooms()), [](const auto& info) {
  return std::string(info.param.journal ? "journal_" : "no_journal_") + std::to_string(info.param.kib) + "_kib";
});

}  // namespace
}  // namespace e2e
