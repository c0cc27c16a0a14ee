// Exit processing: the hooks, their order, and the status DOS receives.
#include "fake/fake_test.h"

#include "e2e/text_model.h"
#include "process/frame_state.h"

namespace {

// Each note_ hook appends its own name here, so the vector records which exit hooks ran and in
// what order; SetUp empties it before every test.
std::vector<std::string> order;
void note_buf() { order.push_back("buf"); }
void note_fopen() { order.push_back("fopen"); }
void note_open() { order.push_back("open"); }

class Exit : public FakeTest {
 protected:
  void SetUp() override {
    FakeTest::SetUp();
    order.clear();
  }

  // Runs f and returns the status carried by the fake::Terminated it throws, or nullopt if f
  // returns normally, so a test can tell "ended with 0" apart from "never ended".
  template <typename F>
  static std::optional<uint8_t> ending(F f) {
    try {
      f();
    } catch (const fake::Terminated& t) {
      return t.status;
    }
    return std::nullopt;
  }
};

TEST_F(Exit, CallsTheHooksInOrderThenTerminates) {
  dosrt::_exitbuf = note_buf;
  dosrt::_exitfopen = note_fopen;
  dosrt::_exitopen = note_open;
  // exit(7) must call the buffer hook, then the fopen hook, then the open hook, and only then
  // terminate, once.
  EXPECT_EQ(ending([] { dosrt::exit(7); }), 7);
  EXPECT_EQ(order, (std::vector<std::string>{"buf", "fopen", "open"}));
  EXPECT_EQ(fake::calls("terminate").size(), 1u);
}

TEST_F(Exit, UnderscoreExitSkipsTheHooks) {
  dosrt::_exitbuf = note_buf;
  dosrt::_exitfopen = note_fopen;
  // _exit goes straight to terminate: neither installed hook may append to order.
  EXPECT_EQ(ending([] { dosrt::_exit(1); }), 1);
  EXPECT_TRUE(order.empty());
}

TEST_F(Exit, OnlyTheLowEightBitsReachDos) {
  // Only the low byte survives: -1 is 0xFFFF as an int16_t and reaches DOS as 255, 256 is 0x100
  // and reaches it as 0, and 257 reaches it as 1.
  const std::pair<int16_t, uint8_t> cases[] = {{0, 0}, {-1, 255}, {256, 0}, {257, 1}, {255, 255}, {3, 3}};
  for (auto [status, seen] : cases) EXPECT_EQ(ending([s = status] { dosrt::exit(s); }), seen) << status;
}

TEST_F(Exit, AbortWritesItsMessageOnceAndEndsWithThree) {
  EXPECT_EQ(ending([] { dosrt::abort(); }), 3);
  // The message is 28 letters plus CR LF, 30 bytes, and it must go out in a single write of all
  // 30.
  EXPECT_EQ(fake::console(2), "Abnormal program termination\r\n");
  EXPECT_EQ(fake::write_sizes(2), std::vector<int32_t>{30});
}

TEST_F(Exit, AbortGoesOnWhenItsMessageCannotBeWritten) {
  // Even with the write to handle 2 failing, abort must still end with status 3.
  fake::fail_write(2, 6);
  EXPECT_EQ(ending([] { dosrt::abort(); }), 3);
}

TEST_F(Exit, FlushesARedirectedStandardOutput) {
  fake::redirect(1, "OUT.TXT");
  dosrt::_setupio();
  dosrt::printf("You forgot to enter a filename\n");
  // The newline reaches the file as CR LF only when exit flushes the stream.
  EXPECT_EQ(fake::contents("OUT.TXT"), "");  // still buffered
  EXPECT_EQ(ending([] { dosrt::exit(0); }), 0);
  EXPECT_EQ(fake::contents("OUT.TXT"), "You forgot to enter a filename\r\n");
}

TEST_F(Exit, ClosesTheSourceLeftOpenAfterTheDestinationMessage) {
  fake::add_file("IN.TXT", "abc");
  fake::set_tail("IN.TXT NODIR\\OUT.TXT");
  // The source opens, the destination's folder does not exist, so main prints its message and
  // returns the refusal status through exit.
  EXPECT_EQ(ending([] { dosrt::_startup(); }), dosrt::REFUSED) << "the status after a message";
  EXPECT_EQ(fake::console(1), e2e::NO_OUTFILE_LINE);
  // The source took handle 5; exit processing closed it, and the standard
  // handles with it.
  EXPECT_EQ(fake::count("close_handle", 5), 1) << record();
  EXPECT_FALSE(fake::handle_open(5));
  EXPECT_FALSE(fake::exists("NODIR\\OUT.TXT"));
}

TEST_F(Exit, WithoutAnyFopenNoStreamIsClosed) {
  EXPECT_EQ(ending([] { dosrt::_startup(); }), dosrt::REFUSED) << "the status after a message";
  EXPECT_EQ(fake::console(1), e2e::USAGE_LINE);
  // With no stream ever opened by fopen, the fopen hook stays the no-op, so exit closes no handle
  // at all.
  EXPECT_EQ(dosrt::_exitfopen, dosrt::_exitnop);
  EXPECT_EQ(fake::count("close_handle"), 0);
}

}  // namespace
