// Sources past 2 GiB and 4 GiB, where a 32-bit host without large-file
// offsets cannot even open them. The sources are sparse, so they cost the
// disk nothing; the copy of one is written out whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "e2e/sandbox.h"

namespace e2e {
namespace {

constexpr int64_t GiB = int64_t{1} << 30;

// A sparse file of `size` bytes holding `head` at its start and `tail` at its end.
bool make_sparse(const fs::path& p, int64_t size, const std::string& head, const std::string& tail) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, size) == 0 &&
            ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
            ::pwrite(fd, tail.data(), tail.size(), size - static_cast<int64_t>(tail.size())) ==
                static_cast<ssize_t>(tail.size());
  ::close(fd);
  return ok;
}

TEST(LargeFiles, SourceOf3GiBStartingWithCtrlZCopiesAsEmpty) {
  Sandbox box;
  if (!make_sparse(box / "src", 3 * GiB, "\x1A" "after", "more\n")) GTEST_SKIP() << "no sparse file of 3 GiB here";
  Outcome r = box.run({"src", "dst"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(box.get("dst"), "");
}

// Every byte of a source past 4 GiB reaches the destination: the zeros of
// the hole, then the lines at the end with their line feeds made CR LF.
TEST(LargeFiles, SourcePast4GiBCopiesWhole) {
#ifdef DOSCOPY_SANITIZED
  GTEST_SKIP() << "instrumented, the 4 GiB copy takes minutes; the smaller copies take its paths";
#endif
  Sandbox box;
  const int64_t size = 4 * GiB + 3 * 4096;
  const std::string tail = "last\nline\n";
  if (!make_sparse(box / "src", size, "first\n", tail)) GTEST_SKIP() << "no sparse file of 4 GiB here";
  Options o;
  o.in_child = [] { ::alarm(900); };
  Outcome r = box.run({"src", "dst"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");

  // Three line feeds, each one byte more; between the lines, only zeros.
  const std::string first = "first\r\n", last = "last\r\nline\r\n";
  const int64_t length = size + 3;
  int fd = ::open((box / "dst").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, length);
  static char chunk[1 << 20];
  static const char zeros[sizeof chunk] = {};
  int64_t at = 0, nonzero = 0;
  std::string head, end;
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t got = static_cast<size_t>(n);
    if (std::memcmp(chunk, zeros, got) != 0) {
      for (size_t i = 0; i < got; ++i) nonzero += chunk[i] != 0;
    }
    if (at == 0) head.assign(chunk, std::min(got, first.size()));
    end.append(chunk + (got > 64 ? got - 64 : 0), std::min<size_t>(got, 64));
    if (end.size() > 64) end.erase(0, end.size() - 64);
    at += n;
  }
  ::close(fd);
  EXPECT_EQ(at, length);
  EXPECT_EQ(head, first);
  ASSERT_GE(end.size(), last.size());
  EXPECT_EQ(end.substr(end.size() - last.size()), last);
  EXPECT_EQ(nonzero, static_cast<int64_t>(first.size() + last.size()));
}

}  // namespace
}  // namespace e2e
