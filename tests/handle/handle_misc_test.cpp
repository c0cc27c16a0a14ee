// close, _close, lseek, _read, isatty, ioctl, _chmod
// (src/handle/close.cpp, close_raw.cpp, lseek.cpp, read_raw.cpp, isatty.cpp,
// ioctl.cpp, chmod.cpp) and the load-time mode table (openfd.cpp).
#include "fake/fake_test.h"

namespace {

using namespace dosrt;

class Handles : public FakeTest {
 protected:
  // Opens bytes read-only in text mode on the first free handle, 5, then empties the call record
  // so each test sees only its own platform calls.
  int16_t open_in(std::string_view bytes = "0123456789") {
    fake::add_file("in.txt", bytes);
    int16_t fd = dosrt::open("in.txt", MODE_READ_ONLY | MODE_TEXT, 0);
    EXPECT_EQ(fd, 5);
    fake::forget_calls();
    return fd;
  }
};

// Handles 0 to 4 start with preset modes and 5 to 19 with none; 0x4000 is the text default that
// _fmode holds.
TEST_F(Handles, LoadTimeModeTable) {
  EXPECT_EQ(_openfd[0], 0x6001);
  EXPECT_EQ(_openfd[1], 0x6002);
  EXPECT_EQ(_openfd[2], 0x6002);
  EXPECT_EQ(_openfd[3], 0xA004);
  EXPECT_EQ(_openfd[4], 0xA002);
  for (int i = 5; i < 20; ++i) EXPECT_EQ(_openfd[i], 0) << i;
  EXPECT_EQ(_fmode, 0x4000);
  EXPECT_EQ(_notUmask, 0xFFFF);
  EXPECT_EQ(errno_, 0);
  EXPECT_EQ(_doserrno, 0);
}

// Handle 20 and handle -1 both fall outside the table and are refused with 6 before any platform
// call.
TEST_F(Handles, CloseOfHandle20FailsWithErrno6) {
  EXPECT_EQ(dosrt::close(20), -1);
  EXPECT_EQ(errno_, 6);
  EXPECT_EQ(_doserrno, 6);
  errno_ = 0;
  EXPECT_EQ(dosrt::close(-1), -1);
  EXPECT_EQ(errno_, 6);
  EXPECT_TRUE(fake::calls().empty()) << record();
}

TEST_F(Handles, CloseClearsTheEntry) {
  int16_t fd = open_in();
  EXPECT_EQ(dosrt::close(fd), 0);
  EXPECT_EQ(_openfd[fd], 0);
  EXPECT_FALSE(fake::handle_open(fd));
  EXPECT_EQ(fake::count("close_handle", fd), 1);
}

TEST_F(Handles, FailedPlatformCloseStillClearsTheEntry) {
  int16_t fd = open_in();
  fake::fail_close(fd, 6);
  EXPECT_EQ(dosrt::close(fd), -1);
  // Unlike _close below, close clears the entry even when the platform close fails.
  EXPECT_EQ(_openfd[fd], 0);
  EXPECT_EQ(errno_, 6);
}

TEST_F(Handles, RawCloseKeepsTheEntryOnFailure) {
  int16_t fd = open_in();
  uint16_t entry = _openfd[fd];
  fake::fail_close(fd, 6);
  EXPECT_EQ(dosrt::_close(fd), -1);
  EXPECT_EQ(_openfd[fd], entry);
}

TEST_F(Handles, LseekGivesThePositionForEachOrigin) {
  int16_t fd = open_in();
  EXPECT_EQ(dosrt::lseek(fd, 4, 0), 4);
  EXPECT_EQ(dosrt::lseek(fd, 2, 1), 6);
  // On the ten-byte file, -3 from the end is 7, and the next read gets the byte there.
  EXPECT_EQ(dosrt::lseek(fd, -3, 2), 7);
  EXPECT_EQ(fake::position(fd), 7u);
  char c;
  EXPECT_EQ(dosrt::__read(fd, &c, 1), 1);
  EXPECT_EQ(c, '7');
}

TEST_F(Handles, FailedLseekGivesMinusOne) {
  int16_t fd = open_in();
  fake::fail("seek_handle", 25);
  EXPECT_EQ(dosrt::lseek(fd, 1, 0), -1);
  EXPECT_EQ(_doserrno, 25);
  // Code 25 has no error number of its own, so errno_ becomes -1.
  EXPECT_EQ(errno_, -1);
}

TEST_F(Handles, RawReadOnWriteOnlyHandleIsRefused) {
  // 0x4302 opens write-only, so _read refuses with 5 without asking the platform.
  int16_t fd = dosrt::open("w.txt", 0x4302, PERMIT_WRITE);
  fake::forget_calls();
  char c;
  EXPECT_EQ(dosrt::_read(fd, &c, 1), -1);
  EXPECT_EQ(errno_, 5);
  EXPECT_TRUE(fake::calls().empty());
}

TEST_F(Handles, RawReadDeliversCrAndCtrlZ) {
  int16_t fd = open_in("a\r\x1a");
  char buffer[8];
  EXPECT_EQ(dosrt::_read(fd, buffer, 8), 3);
  EXPECT_EQ(std::string(buffer, 3), "a\r\x1a");
  // _read passes CR and Ctrl-Z through unchanged and leaves the Ctrl-Z mark unset.
  EXPECT_FALSE(_openfd[fd] & MODE_CTRLZ_SEEN);
}

TEST_F(Handles, IsattyTellsDevicesFromFiles) {
  int16_t fd = open_in();
  EXPECT_EQ(dosrt::isatty(0), 0x80);
  EXPECT_EQ(dosrt::isatty(1), 0x80);
  EXPECT_EQ(dosrt::isatty(fd), 0);
  // Redirecting handle 1 to a file turns its answer from 0x80 to 0.
  fake::redirect(1, "out.txt");
  EXPECT_EQ(dosrt::isatty(1), 0);
}

TEST_F(Handles, IoctlFunctionZeroOnly) {
  int16_t fd = open_in();
  EXPECT_EQ(dosrt::ioctl(1, 0), 0x80);
  EXPECT_EQ(dosrt::ioctl(fd, 0), 0);
  // Only function 0 is served; handle 12 is not open, which sets errno_ to 6.
  EXPECT_EQ(dosrt::ioctl(fd, 1), -1);
  EXPECT_EQ(dosrt::ioctl(12, 0), -1);
  EXPECT_EQ(errno_, 6);
}

TEST_F(Handles, ChmodGetsAttributes) {
  fake::add_file("ro.txt", "", fake::ATTR_READ_ONLY | fake::ATTR_ARCHIVE);
  // Gives the attributes, here read-only with archive; a missing file gives 2 and a missing
  // directory 3.
  EXPECT_EQ(dosrt::_chmod("ro.txt", 0), 0x21);
  EXPECT_EQ(dosrt::_chmod("none.txt", 0), -1);
  EXPECT_EQ(_doserrno, 2);
  EXPECT_EQ(errno_, 2);
  EXPECT_EQ(dosrt::_chmod("nodir/x", 0), -1);
  EXPECT_EQ(_doserrno, 3);
}

}  // namespace
