// The provider's handle table: what handles 0 to 4 are, how new handles are
// numbered, the 20-handle limit and what a handle that is not open gives.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/posix/posix_fixture.h"

namespace posix_test {
namespace {

using Handles = Posix;

// Handles 0, 1 and 2 reach whatever the host's standard descriptors are at
// the time of the call, so redirections made by the caller of the program
// are honoured.
TEST_F(Handles, ZeroToTwoAreTheHostStandardDescriptors) {
  put("input", "from standard input");
  EXPECT_CHILD_OK([] {
    int in = ::open("input", O_RDONLY);
    int out = ::open("one", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open("two", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) return std::string("set-up failed");
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);

    char buffer[64];
    uint16_t done = 0;
    if (dos::read_handle(0, buffer, sizeof buffer, &done) != 0) return std::string("read from 0 failed");
    if (std::string(buffer, done) != "from standard input") return "handle 0 gave \"" + std::string(buffer, done) + "\"";
    if (dos::write_handle(1, "to one", 6, &done) != 0 || done != 6) return std::string("write to 1 failed");
    if (dos::write_handle(2, "to two", 6, &done) != 0 || done != 6) return std::string("write to 2 failed");
    if (slurp("one") != "to one") return "handle 1 wrote \"" + slurp("one") + "\"";
    if (slurp("two") != "to two") return "handle 2 wrote \"" + slurp("two") + "\"";
    return std::string();
  });
}

// The auxiliary device and the printer exist but lead nowhere: reads find
// nothing, writes are taken whole, and both count as character devices.
TEST_F(Handles, ThreeAndFourReadNothingAndSwallowWrites) {
  for (int16_t h : {int16_t{3}, int16_t{4}}) {
    SCOPED_TRACE(h);
    char buffer[16];
    uint16_t done = 99;
    EXPECT_EQ(dos::read_handle(h, buffer, sizeof buffer, &done), 0);
    EXPECT_EQ(done, 0);
    done = 0;
    EXPECT_EQ(dos::write_handle(h, "swallowed", 9, &done), 0);
    EXPECT_EQ(done, 9);
    uint16_t info = 0;
    EXPECT_EQ(dos::device_info(h, &info), 0);
    EXPECT_EQ(info & 0x80, 0x80);
  }
}

TEST_F(Handles, NewHandleIsTheLowestFreeNumber) {
  put("file", "x");
  int16_t a = open_ok("file", 0);
  int16_t b = create_ok("other");
  int16_t c = open_ok("file", 0);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
  EXPECT_EQ(c, 7);

  ASSERT_EQ(dos::close_handle(b), 0);
  EXPECT_EQ(open_ok("file", 0), 6);
  ASSERT_EQ(dos::close_handle(a), 0);
  EXPECT_EQ(create_ok("third"), 5);
}

TEST_F(Handles, TwentyInUseRefusesOpenAndCreate) {
  put("file", "x");
  for (int16_t expected = 5; expected < 20; ++expected) ASSERT_EQ(open_ok("file", 0), expected);

  int16_t h = -1;
  EXPECT_EQ(dos::open_file("file", 0, &h), TOO_MANY_OPEN);
  EXPECT_EQ(dos::create_file("new", 0, &h), TOO_MANY_OPEN);
  EXPECT_FALSE(fs::exists("new")) << "a refused create must not leave a file behind";

  ASSERT_EQ(dos::close_handle(12), 0);
  EXPECT_EQ(open_ok("file", 0), 12);
}

TEST_F(Handles, HandleThatIsNotOpenIsInvalid) {
  put("file", "x");
  int16_t h = open_ok("file", 0);
  ASSERT_EQ(dos::close_handle(h), 0);

  char buffer[4];
  uint16_t done = 0;
  int32_t position = 0;
  uint16_t info = 0;
  for (int16_t bad : {h, int16_t{19}, int16_t{20}, int16_t{-1}, int16_t{255}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(dos::close_handle(bad), INVALID_HANDLE);
    EXPECT_EQ(dos::read_handle(bad, buffer, sizeof buffer, &done), INVALID_HANDLE);
    EXPECT_EQ(dos::write_handle(bad, "x", 1, &done), INVALID_HANDLE);
    EXPECT_EQ(dos::seek_handle(bad, 0, 0, &position), INVALID_HANDLE);
    EXPECT_EQ(dos::device_info(bad, &info), INVALID_HANDLE);
  }
}

// A program started with a standard descriptor closed must not have its
// messages land in the first file it opens, which the host would otherwise
// give that very descriptor number.
TEST_F(Handles, ClosedStandardOutputIsNotReusedForFiles) {
  EXPECT_CHILD_OK([] {
    ::close(1);
    dos::posix::init();
    int16_t h = -1;
    if (dos::create_file("file", 0, &h) != 0) return std::string("create failed");
    uint16_t done = 0;
    dos::write_handle(h, "data", 4, &done);
    dos::write_handle(1, "message", 7, &done);
    dos::close_handle(h);
    std::string got = slurp("file");
    return got == "data" ? std::string() : "the file holds \"" + got + "\"";
  });
}

}  // namespace
}  // namespace posix_test
