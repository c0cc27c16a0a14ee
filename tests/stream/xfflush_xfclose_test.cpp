// The exit routines _xfflush and _xfclose (src/stream/xfflush.cpp,
// xfclose.cpp).
#include "fake/fake_test.h"

namespace {

using namespace dosrt;

// Stdout is redirected before _setupio, so slot 1 is fully buffered and its output lands in a fake
// file that can be read back.
class ExitRoutines : public FakeTest {
 protected:
  void SetUp() override {
    FakeTest::SetUp();
    fake::redirect(1, "stdout.txt");
    dosrt::_setupio();
  }
};

TEST_F(ExitRoutines, XfflushTouchesSlots0To3Only) {
  // Output waiting in slot 1 (redirected stdout), slot 3 (aux), slot 4
  // (printer) and a file stream in slot 5.
  ASSERT_EQ(dosrt::setvbuf(&_streams[3], nullptr, BUFFER_FULL, 512), 0);
  ASSERT_EQ(dosrt::setvbuf(&_streams[4], nullptr, BUFFER_FULL, 512), 0);
  // The first fopen takes slot 5, the first one past the standard streams.
  dosrt::FILE* file = dosrt::fopen("file.txt", "w");
  ASSERT_EQ(file, &_streams[5]);
  EXPECT_EQ(dosrt::fputc('1', &_streams[1]), '1');
  EXPECT_EQ(dosrt::fputc('3', &_streams[3]), '3');
  EXPECT_EQ(dosrt::fputc('4', &_streams[4]), '4');
  EXPECT_EQ(dosrt::fputc('5', file), '5');
  // Clears the call record so that only the calls made by the exit routine are counted.
  fake::forget_calls();

  // Only handles 1 and 3 are written: slot 4's and slot 5's bytes stay buffered, and nothing is
  // closed.
  dosrt::_xfflush();
  std::vector<int16_t> written;
  for (const fake::Call& c : fake::calls("write_handle")) written.push_back(c.handle);
  EXPECT_EQ(written, (std::vector<int16_t>{1, 3})) << record();
  EXPECT_EQ(fake::contents("stdout.txt"), "1");
  EXPECT_EQ(fake::written(3), "3");
  EXPECT_EQ(fake::written(4), "");
  EXPECT_EQ(fake::contents("file.txt"), "");
  EXPECT_EQ(fake::count("close_handle"), 0);
}

// With both the read and write bits cleared, slot 1 counts as not open and its pending byte is
// never written.
TEST_F(ExitRoutines, XfflushSkipsSlotsNotOpen) {
  dosrt::fputc('x', &_streams[1]);
  _streams[1].flags &= static_cast<uint16_t>(~(STREAM_READ | STREAM_WRITE));
  fake::forget_calls();
  dosrt::_xfflush();
  EXPECT_EQ(fake::count("write_handle"), 0);
}

// Pending output is flushed and handles are closed in slot order, standard streams first, then the
// two files; every slot ends empty, and no handle or heap block is left.
TEST_F(ExitRoutines, XfcloseClosesEverythingOpen) {
  fake::add_file("in.txt", "abc");
  dosrt::FILE* in = dosrt::fopen("in.txt", "r");
  dosrt::FILE* out = dosrt::fopen("out.txt", "w");
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  dosrt::fputc('z', out);
  // printf writes through slot 1, so "bye" reaches stdout.txt only once _xfclose flushes it.
  dosrt::printf("bye");
  fake::forget_calls();

  dosrt::_xfclose();
  std::vector<int16_t> closed;
  for (const fake::Call& c : fake::calls("close_handle")) closed.push_back(c.handle);
  EXPECT_EQ(closed, (std::vector<int16_t>{0, 1, 2, 3, 4, 5, 6})) << record();
  EXPECT_EQ(fake::contents("out.txt"), "z");
  EXPECT_EQ(fake::contents("stdout.txt"), "bye");
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(_streams[i].fd, -1) << i;
    EXPECT_EQ(_streams[i].flags, 0) << i;
    EXPECT_EQ(_openfd[i], 0) << i;
  }
  EXPECT_EQ(fake::open_handles(), 0);
  EXPECT_EQ(fake::live_blocks(), 0);
  EXPECT_EQ(fake::bad_frees(), 0);
}

}  // namespace
