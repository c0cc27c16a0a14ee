// A full disk and a file-size limit, with writes gathered: the destination
// must end where writing through would have ended it, byte for byte, with
// the same status. The reference is the same command built to write every
// piece straight to the host (doscopy_write_through); both run on the same
// source at the same fill level. The file systems that place their last
// bytes by rules of their own are in filesystems_test.cpp.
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

INSTANTIATE_TEST_SUITE_P(Room, SizeLimit, ::testing::ValuesIn(limits()), [](const auto& instance) {
  return "limit_" + std::to_string(instance.param.bytes) + "_shift_" + std::to_string(instance.param.shift);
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
    if (!disk.ready()) GTEST_SKIP() << (disk.mounted() ? "cannot fill the tmpfs" : disk.why_not());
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

INSTANTIATE_TEST_SUITE_P(Pages, TmpfsRoom, ::testing::ValuesIn(rooms()), [](const auto& instance) {
  return std::to_string(instance.param.pages) + "_pages_shift_" + std::to_string(instance.param.shift);
});

}  // namespace
}  // namespace e2e
