// The fake platform's own contract, which every unit test stands on.
#include "fake/fake_test.h"

namespace {

using namespace dosrt;

class FakePlatform : public FakeTest {};

// Reads into a 64-byte scratch buffer, so n must stay at or below 64; the platform's return code
// goes to code when it is given, apart from the count that is returned.
uint16_t read_n(int16_t h, uint16_t n, uint16_t* code = nullptr) {
  char buffer[64];
  uint16_t done = 0;
  uint16_t c = platform::read_handle(h, buffer, n, &done);
  if (code) *code = c;
  return done;
}

// Each value is first moved off its load-time default so that reset can be seen to put it back.
TEST_F(FakePlatform, ResetRestoresTheRuntimesLoadTimeState) {
  dosrt::_setupio();
  _fmode = MODE_BINARY;
  _notUmask = 0;
  errno_ = 7;
  _doserrno = 7;
  _exitfopen = _xfclose;
  _openfd[3] = 0;
  fake::reset();
  EXPECT_EQ(_fmode, MODE_TEXT);
  EXPECT_EQ(_notUmask, 0xFFFF);
  EXPECT_EQ(errno_, 0);
  EXPECT_EQ(_doserrno, 0);
  EXPECT_EQ(_exitbuf, &_exitnop);
  EXPECT_EQ(_exitfopen, &_exitnop);
  EXPECT_EQ(_openfd[3], 0xA004);
  EXPECT_EQ(_streams[5].fd, 0);
  EXPECT_EQ(_streams[0].bsize, 0);
  EXPECT_EQ(fake::live_blocks(), 0);
  EXPECT_TRUE(fake::calls().empty());
}

TEST_F(FakePlatform, RememberedObjectsComeBackToo) {
  static int16_t extra = 42;
  // The static initializer calls remember once per process; the value at that moment, 42, is what
  // reset writes back.
  static const bool kept = fake::remember(extra);
  EXPECT_TRUE(kept);
  extra = 1;
  fake::reset();
  EXPECT_EQ(extra, 42);
}

TEST_F(FakePlatform, ChunksThenLimitThenUnlimited) {
  fake::add_file("f", std::string(100, 'x'));
  int16_t h;
  ASSERT_EQ(platform::open_file("f", 0, &h), 0);
  // The chunks are used first (3, then 1), then the limit caps each read at 5, and a limit of 0
  // lifts it: 3 + 1 + 5 + 10 = 19.
  fake::read_chunks(h, {3, 1});
  fake::read_limit(h, 5);
  EXPECT_EQ(read_n(h, 10), 3);
  EXPECT_EQ(read_n(h, 10), 1);
  EXPECT_EQ(read_n(h, 10), 5);
  fake::read_limit(h, 0);
  EXPECT_EQ(read_n(h, 10), 10);
  EXPECT_EQ(fake::position(h), 19u);
}

TEST_F(FakePlatform, FaultsCountMatchingCallsFromWhenTheyAreSet) {
  fake::add_file("f", "abcdef");
  int16_t h;
  ASSERT_EQ(platform::open_file("f", 0, &h), 0);
  // This read comes before the fault is set, so it is not counted toward it.
  read_n(h, 1);
  fake::fail("read_handle", 30, h, 2, 2);  // the 2nd and 3rd reads from now
  uint16_t code;
  read_n(h, 1, &code);
  EXPECT_EQ(code, 0);
  read_n(h, 1, &code);
  EXPECT_EQ(code, 30);
  read_n(h, 1, &code);
  EXPECT_EQ(code, 30);
  EXPECT_EQ(read_n(h, 1, &code), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(fake::position(h), 3u) << "failed reads move nothing";
}

TEST_F(FakePlatform, HandlesAreLimitedToTwenty) {
  fake::add_file("f", "");
  int16_t h;
  // Handles 0 to 4 are taken at reset, so the fifteen free ones come in order from 5 to 19.
  for (int i = 5; i < 20; ++i) {
    ASSERT_EQ(platform::open_file("f", 0, &h), 0);
    EXPECT_EQ(h, i);
  }
  EXPECT_EQ(platform::open_file("f", 0, &h), 4);
  EXPECT_EQ(platform::create_file("g", 0, &h), 4);
  EXPECT_EQ(platform::close_handle(12), 0);
  // A second close of the same handle gives 6; reopening then takes the freed 12 as the lowest
  // free handle.
  EXPECT_EQ(platform::close_handle(12), 6);
  EXPECT_EQ(platform::open_file("f", 0, &h), 0);
  EXPECT_EQ(h, 12);
}

TEST_F(FakePlatform, ZeroByteWriteCutsAtThePosition) {
  fake::add_file("f", "0123456789");
  int16_t h;
  ASSERT_EQ(platform::open_file("f", 2, &h), 0);
  int32_t pos;
  ASSERT_EQ(platform::seek_handle(h, 4, 0, &pos), 0);
  uint16_t done;
  EXPECT_EQ(platform::write_handle(h, nullptr, 0, &done), 0);
  EXPECT_EQ(fake::contents("f"), "0123");
  // From position 4, a seek 5 back would land at -1 and fails with 25; origin 3 fails with 1.
  EXPECT_EQ(platform::seek_handle(h, -5, 1, &pos), 25);
  EXPECT_EQ(platform::seek_handle(h, 0, 3, &pos), 1);
}

TEST_F(FakePlatform, TerminateThrows) {
  try {
    platform::terminate(200);
    FAIL() << "terminate returned";
  } catch (const fake::Terminated& t) {
    EXPECT_EQ(t.status, 200);
  }
  EXPECT_EQ(fake::calls("terminate").size(), 1u);
}

TEST_F(FakePlatform, HeapCountsAndFails) {
  void* a = platform::heap_alloc(16);
  // One more allocation succeeds, then the next returns null and adds no live block.
  fake::heap_fail_after(1);
  void* b = platform::heap_alloc(16);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(platform::heap_alloc(16), nullptr);
  EXPECT_EQ(fake::live_blocks(), 2);
  platform::heap_free(a);
  platform::heap_free(b);
  int stranger;
  // A pointer the fake never gave out counts as a bad free, not as a live block.
  platform::heap_free(&stranger);
  EXPECT_EQ(fake::live_blocks(), 0);
  EXPECT_EQ(fake::bad_frees(), 1);
}

TEST_F(FakePlatform, ProcessImageDefaults) {
  EXPECT_EQ(platform::get_version(), 0x0005);
  EXPECT_EQ(platform::psp_word(0x02), 0xA000);
  uint16_t env = platform::psp_word(0x2C);
  EXPECT_EQ(platform::tail_length(), 0);
  EXPECT_EQ(platform::tail_byte(0), '\r');
  std::string block;
  for (uint16_t i = 0; i < 60; ++i) block += static_cast<char>(platform::env_byte(env, i));
  EXPECT_EQ(block.substr(0, 23), std::string("COMSPEC=C:\\COMMAND.COM\0", 23));
  EXPECT_EQ(block.substr(23, 3), std::string("\0\x01\0", 3));
  EXPECT_EQ(block.substr(26, 15), std::string("C:\\DOSCOPY.EXE\0", 15));
  fake::set_tail(" a b");
  EXPECT_EQ(platform::tail_length(), 4);
  EXPECT_EQ(platform::tail_byte(4), '\r');
  uint16_t room = 0;
  // Asked for 4096, the fake offers 1024 bytes and returns the top of that area, 1024 past its
  // base.
  uint8_t* top = platform::argument_area(4096, &room);
  EXPECT_EQ(room, 1024);
  EXPECT_EQ(top, fake::argument_base() + 1024);
}

}  // namespace
