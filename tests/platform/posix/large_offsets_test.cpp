// Files past 2 GiB and 4 GiB through the provider: the places where a
// 32-bit offset would wrap or go negative. DOS hands the program positions
// of 32 bits, so only their low 32 bits are compared; the host file must
// hold every byte where it belongs. The files are sparse: a few pages each.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/posix_fixture.h"

namespace posix_test {
namespace {

constexpr int64_t GiB = int64_t{1} << 30;
constexpr int64_t TWO_GIB = 2 * GiB;
constexpr int64_t FOUR_GIB = 4 * GiB;

// A pattern that differs from place to place, so a read from the wrong
// offset shows.
std::string pattern(int64_t at, size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    uint64_t x = static_cast<uint64_t>(at) + i;
    s[i] = static_cast<char>((x * 131 + (x >> 9) + (x >> 17) + (x >> 31)) & 0xFF);
  }
  return s;
}

uint32_t low32(int64_t x) { return static_cast<uint32_t>(static_cast<uint64_t>(x)); }

class LargeFiles : public Posix {
 protected:
  // A sparse file of `size` bytes holding the pattern in `span` bytes on
  // both sides of 2 GiB and of 4 GiB.
  bool make_sparse(const char* name, int64_t size, int64_t span) {
    int fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, size) == 0;
    for (int64_t mark : {TWO_GIB, FOUR_GIB}) {
      std::string bytes = pattern(mark - span, static_cast<size_t>(2 * span));
      ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), mark - span) == static_cast<ssize_t>(bytes.size());
    }
    ::close(fd);
    return ok;
  }

  std::string host_bytes(const char* name, int64_t at, size_t n) {
    std::string s(n, '\0');
    int fd = ::open(name, O_RDONLY);
    ssize_t got = fd < 0 ? -1 : ::pread(fd, s.data(), n, at);
    if (fd >= 0) ::close(fd);
    s.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return s;
  }

  int64_t host_size(const char* name) {
    struct stat st;
    return ::stat(name, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }

  // From 0 to `to` by relative moves: DOS offsets go no further than 2 GiB.
  void seek_to(int16_t h, int64_t to) {
    seek(h, 0, 0);
    while (to > 0) {
      int32_t step = to > INT32_MAX ? INT32_MAX : static_cast<int32_t>(to);
      seek(h, step, 1);
      to -= step;
    }
  }
};

TEST_F(LargeFiles, ReadsAndSeeksBackAcross2And4GiB) {
  const int64_t size = 5 * GiB + 4096;
  const int64_t span = 70 * 1024;  // more than a read-ahead on each side
  if (!make_sparse("big", size, span)) GTEST_SKIP() << "no sparse file of 5 GiB here";
  int16_t h = open_ok("big", 0);

  struct Step {
    int32_t offset;
    uint8_t origin;
    int64_t at;  // where the handle must then be
  };
  // Forward over each boundary, back over it within and beyond what was
  // read ahead, from the end, and from past 4 GiB back past 2 GiB.
  const Step steps[] = {
      {static_cast<int32_t>(TWO_GIB - 700), 0, TWO_GIB - 700},
      {-1000, 1, TWO_GIB - 700 + 512 - 1000},
      {-static_cast<int32_t>(span - 2000), 1, TWO_GIB - 700 + 2 * 512 - 1000 - (span - 2000)},
      {-static_cast<int32_t>(size - FOUR_GIB + 300), 2, FOUR_GIB - 300},
      {-600, 1, FOUR_GIB - 300 + 512 - 600},
      {-static_cast<int32_t>(span - 1000), 1, FOUR_GIB - 300 + 2 * 512 - 600 - (span - 1000)},
      {INT32_MIN, 1, FOUR_GIB - 300 + 3 * 512 - 600 - (span - 1000) - TWO_GIB},
      {-static_cast<int32_t>(size - FOUR_GIB - 100), 2, FOUR_GIB + 100},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    EXPECT_EQ(static_cast<uint32_t>(seek(h, s.offset, s.origin)), low32(s.at));
    EXPECT_EQ(read(h, 512), pattern(s.at, 512));
  }
}

TEST_F(LargeFiles, WritesGatheredAcross4GiBLandThere) {
  int16_t h = create_ok("big");
  seek_to(h, FOUR_GIB - 1000);
  std::string bytes = pattern(FOUR_GIB - 1000, 128 * 20);
  for (size_t at = 0; at < bytes.size(); at += 128) EXPECT_EQ(write(h, bytes.substr(at, 128)), 128);
  // Back across the boundary, and over what was just written.
  EXPECT_EQ(static_cast<uint32_t>(seek(h, -2000, 1)), low32(FOUR_GIB - 440));
  std::string again = pattern(7, 129);
  EXPECT_EQ(write(h, again), 129);
  EXPECT_EQ(dos::close_handle(h), 0);

  bytes.replace(1000 - 440, again.size(), again);
  EXPECT_EQ(host_size("big"), FOUR_GIB - 1000 + 128 * 20);
  EXPECT_TRUE(host_bytes("big", FOUR_GIB - 1000, bytes.size()) == bytes);
}

TEST_F(LargeFiles, ZeroByteWriteSetsALengthPast4GiB) {
  int16_t h = create_ok("big");
  seek_to(h, FOUR_GIB + 10);
  EXPECT_EQ(write(h, ""), 0);
  EXPECT_EQ(dos::close_handle(h), 0);
  EXPECT_EQ(host_size("big"), FOUR_GIB + 10);
}

// A size limit above 4 GiB cuts the file exactly there, and the loss shows.
TEST_F(LargeFiles, SizeLimitPast4GiBCutsTheWrite) {
  EXPECT_CHILD_OK([this]() -> std::string {
    dos::posix::init();
    struct rlimit r = {static_cast<rlim_t>(FOUR_GIB + 50), static_cast<rlim_t>(FOUR_GIB + 50)};
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return "SKIP: cannot set a file-size limit";
    int16_t h = -1;
    if (dos::create_file("big", 0, &h) != 0) return "create failed";
    seek_to(h, FOUR_GIB);
    std::string bytes = pattern(FOUR_GIB, 128);
    uint16_t done = 0xFFFF;
    bool told = dos::write_handle(h, bytes.data(), 128, &done) != 0;
    told = dos::write_handle(h, bytes.data(), 128, &done) != 0 || told;
    told = dos::close_handle(h) != 0 || told;
    if (!told) return "the limit went unreported";
    if (host_size("big") != FOUR_GIB + 50) return "size " + std::to_string(host_size("big"));
    if (host_bytes("big", FOUR_GIB, 50) != bytes.substr(0, 50)) return "wrong bytes";
    return "";
  });
}

}  // namespace
}  // namespace posix_test
