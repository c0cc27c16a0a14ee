// The destination on each file system a user may have, in an image of its
// own: a copy holds no space beyond its own bytes, whether it completes,
// meets a full disk or is killed; on a full disk it keeps about what writing
// each piece straight through keeps (doscopy_write_through, the reference
// build), as a prefix, and says so with status 255.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/disks.h"
#include "e2e/sandbox.h"
#include "e2e/text_model.h"

namespace e2e {
namespace {

long blocks_held(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_blocks) * 512 : -1;
}

long size_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// What a file of `size` bytes may hold: its bytes in whole blocks, and one
// block more for what a file system keeps beside them.
long allowed(long size, long block) { return (size + block - 1) / block * block + block; }

class OnEachFileSystem : public ::testing::TestWithParam<FsKind> {};

Options quiet(const char* program = DOSCOPY_PATH) {
  Options o;
  o.program = program;
  o.in_child = [] { ::alarm(60); };
  return o;
}

// A completed copy, large and small, takes what its bytes take: no space
// set aside ahead stays behind, seen by the file nor by the free space.
TEST_P(OnEachFileSystem, ACopyHoldsOnlyItsBytes) {
  Sandbox box;
  Disk disk(box, GetParam());
  if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not();
  const long block = disk.block();
  const std::string small = numbered_lines(450), large = numbered_lines(40000);
  box.put("small", small);
  box.put("large", large);

  long before = disk.free_bytes();
  const int copies = 40;
  for (int i = 0; i < copies; ++i) {
    Outcome r = box.run({"small", disk / ("s" + std::to_string(i))}, quiet());
    ASSERT_EQ(r.status, 0);
  }
  long small_size = size_of(disk / "s0");
  ASSERT_EQ(read_file(disk / "s0"), expected_copy(small));
  EXPECT_LE(blocks_held(disk / "s0"), allowed(small_size, block));
  long taken = before - disk.free_bytes();
  std::printf("[ measure  ] %s: %d copies of %ld bytes took %ld bytes\n", GetParam().name, copies, small_size, taken);
  EXPECT_LE(taken, copies * allowed(small_size, block));

  before = disk.free_bytes();
  Outcome r = box.run({"large", disk / "large"}, quiet());
  ASSERT_EQ(r.status, 0);
  long size = size_of(disk / "large");
  EXPECT_EQ(size, static_cast<long>(expected_copy(large).size()));
  EXPECT_LE(blocks_held(disk / "large"), allowed(size, block));
  EXPECT_LE(before - disk.free_bytes(), allowed(size, block));
}

// Nearly full at many levels: the shipped command and the reference run on
// the same source at the same room, one after the other.
TEST_P(OnEachFileSystem, ANearlyFullDiskKeepsWhatWritingThroughKeeps) {
  Sandbox box;
  Disk disk(box, GetParam());
  if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not();
  const long block = disk.block();
  const std::string source = numbered_lines(30000);
  const std::string want = expected_copy(source);
  box.put("src", source);
  const std::string dst = disk / "dst";
  write_file(dst, "");  // its inode exists before the disk is full (XFS would refuse a new one)

  for (long kib : {0L, 4L, 13L, 40L, 64L, 100L, 150L}) {
    SCOPED_TRACE(std::to_string(kib) + " KiB free");
    long kept[2] = {0, 0}, free_before[2] = {0, 0}, free_after[2] = {0, 0};
    const char* programs[2] = {DOSCOPY_PATH, DOSCOPY_THROUGH_PATH};
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(::truncate(dst.c_str(), 0), 0);
      ASSERT_TRUE(disk.leave_free(kib * 1024));
      free_before[i] = disk.free_bytes();
      Outcome r = box.run({"src", dst}, quiet(programs[i]));
      ASSERT_EQ(r.signal, 0) << programs[i];
      std::string got = read_file(dst);
      kept[i] = static_cast<long>(got.size());
      free_after[i] = disk.free_bytes();
      if (i == 1) continue;
      EXPECT_TRUE(is_prefix(got, want)) << first_difference(got, want.substr(0, got.size()));
      EXPECT_EQ(r.status, got.size() == want.size() ? 0 : 255);
      EXPECT_LE(blocks_held(dst), allowed(kept[0], block));
      EXPECT_LE(free_before[0] - free_after[0], allowed(kept[0], block));
    }
    std::printf("[ measure  ] %s, %ld KiB free: %ld bytes kept, free %ld -> %ld; writing through %ld, free %ld -> %ld\n",
                GetParam().name, kib, kept[0], free_before[0], free_after[0], kept[1], free_before[1], free_after[1]);
    // A tmpfs counts whole pages, as both builds write them; the others
    // place the last bytes by their own rules.
    long slack = std::string(GetParam().name) == "tmpfs" ? 0 : 4096;
    // btrfs gives back the pad's space in its own time: where the reference
    // found more room than the shipped command had, that room is its own.
    long more_room = std::max(0L, free_before[1] - free_before[0]);
    EXPECT_GE(kept[0] + slack + more_room, kept[1]);
  }
}

// Killed mid-copy: what it gathered is lost, but nothing it never wrote is
// held. The source is a FIFO that a helper feeds and then leaves open, so
// the copy is waiting for more when the helper kills it.
TEST_P(OnEachFileSystem, AKilledCopyHoldsOnlyWhatItWrote) {
  Sandbox box;
  Disk disk(box, GetParam(), std::string(GetParam().name) == "tmpfs" ? "8m" : nullptr);
  if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not();
  const std::string source = numbered_lines(40000);
  ASSERT_EQ(::mkfifo((box / "fifo").c_str(), 0644), 0);
  const std::string fifo = (box / "fifo").string(), dst = disk / "dst";
  Options o = quiet();
  o.in_child = [fifo, dst, source] {
    ::alarm(60);
    if (::fork() != 0) return;
    int fd = ::open(fifo.c_str(), O_WRONLY);
    for (size_t at = 0; fd >= 0 && at < source.size();) {
      ssize_t n = ::write(fd, source.data() + at, source.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    for (int i = 0; i < 4000 && size_of(dst) < 131072; ++i) ::usleep(5000);
    ::usleep(20000);
    ::kill(::getppid(), SIGKILL);
    ::_exit(0);
  };
  Outcome r = box.run({fifo, dst}, o);
  ASSERT_EQ(r.signal, SIGKILL);
  std::string got = read_file(dst);
  const std::string want = expected_copy(source);
  EXPECT_GE(got.size(), 131072u);
  EXPECT_TRUE(is_prefix(got, want));
  std::printf("[ measure  ] %s: killed with %zu of %zu bytes written\n", GetParam().name, got.size(), want.size());
  ::sync();
  EXPECT_LE(blocks_held(dst), allowed(static_cast<long>(got.size()), disk.block()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, OnEachFileSystem, ::testing::ValuesIn(FILE_SYSTEMS),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The extents filefrag counts in a file, or -1 where it cannot count them
// (tmpfs has none to show; FUSE answers only root).
int extents(const std::string& path) {
  std::string out;
  FILE* p = ::popen((SYSTEM_PATH + std::string("filefrag '") + path + "' 2>/dev/null").c_str(), "r");
  char line[512];
  while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) out += line;
  if (p != nullptr && ::pclose(p) != 0) return -1;
  // "PATH: N extents found" (or "1 extent found").
  const std::string lead = path + ": ";
  int n = -1;
  if (out.rfind(lead, 0) != 0 || std::sscanf(out.c_str() + lead.size(), "%d extent", &n) != 1) return -1;
  return n;
}

// The name of the file system a folder is on, for the measure's line.
std::string file_system_of(const std::string& path) {
  struct statfs s;
  if (::statfs(path.c_str(), &s) != 0) return "?";
  switch (static_cast<unsigned long>(s.f_type)) {
    case 0xEF53: return "ext4";
    case 0x58465342: return "XFS";
    case 0x9123683E: return "btrfs";
    case 0x794C7630: return "overlayfs";
    case 0x01021994: return "tmpfs";
    default: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "type 0x%lx", static_cast<unsigned long>(s.f_type));
      return hex;
    }
  }
}

// A large copy is laid out about as `cp` lays out the same bytes: gathering
// must not cut the file into many extents. On a roomy ext4 image where this
// user may mount one; else in the sandbox, on the file system a user's own
// copies land on, wherever filefrag can count extents there.
TEST(Layout, ALargeCopyHasAboutAsManyExtentsAsCp) {
  if (!have_tool("filefrag")) GTEST_SKIP() << "filefrag is not installed (e2fsprogs)";
  Sandbox box;
  Disk disk(box, FILE_SYSTEMS[1], "1G");
  auto place = [&](const std::string& name) { return disk.why_not().empty() ? disk / name : (box / name).string(); };
  std::string where = "an ext4 image";
  if (!disk.why_not().empty()) {
    box.put("probe", "one extent\n");
    ::sync();
    if (extents(place("probe")) < 1) {
      GTEST_SKIP() << disk.why_not() << ", and filefrag cannot count extents on " << file_system_of(box.work())
                   << " here";
    }
    struct statvfs room;
    if (::statvfs(box.work().c_str(), &room) != 0 || room.f_bavail * room.f_frsize < (1ul << 30)) {
      GTEST_SKIP() << disk.why_not() << ", and the sandbox's file system has less than 1 GiB free";
    }
    where = file_system_of(box.work()) + " (the sandbox's own; " + disk.why_not() + ")";
  }
  std::string source;
  const std::string line = "the quick brown fox jumps over the lazy dog 0123456789\n";
  while (source.size() < (60u << 20)) source += line;
  write_file(place("src"), source);
  source.clear();
  Outcome r = box.run({place("src"), place("copy")}, quiet());
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(std::system(("cp '" + place("copy") + "' '" + place("cp") + "' && sync").c_str()), 0);
  int ours = extents(place("copy")), cps = extents(place("cp"));
  std::printf("[ measure  ] %s, a 60 MiB copy: %d extents, cp: %d\n", where.c_str(), ours, cps);
  ASSERT_GT(cps, 0);
  EXPECT_LE(ours, 2 * cps + 2);
}

}  // namespace
}  // namespace e2e
