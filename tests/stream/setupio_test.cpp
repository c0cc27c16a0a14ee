// _setupio (src/stream/setupio.cpp), setvbuf (setvbuf.cpp) and the
// load-time stream table (streams.cpp, exit_hooks.cpp).
#include "fake/fake_test.h"

namespace {

using namespace dosrt;

// Adds nothing to FakeTest; the tests rely on the stream table holding its load-time values when
// each starts, as the first test checks before any _setupio call.
class Setupio : public FakeTest {};

// Before start-up only slots 0 to 4 are filled, each with fd equal to its slot and a token
// pointing back at itself; slots 5 to 19 stay zero and no exit hook has work yet.
TEST_F(Setupio, LoadTimeStreamTable) {
  const uint16_t flags[] = {0x0209, 0x020A, 0x0202, 0x0243, 0x0242};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(_streams[i].fd, i);
    EXPECT_EQ(_streams[i].flags, flags[i]) << i;
    EXPECT_EQ(_streams[i].bsize, 0);
    EXPECT_EQ(_streams[i].buffer, nullptr);
    EXPECT_EQ(_streams[i].token, &_streams[i]);
  }
  for (int i = 5; i < 20; ++i) {
    EXPECT_EQ(_streams[i].fd, 0) << i;
    EXPECT_EQ(_streams[i].flags, 0);
    EXPECT_EQ(_streams[i].token, nullptr);
  }
  EXPECT_EQ(_exitbuf, &_exitnop);
  EXPECT_EQ(_exitfopen, &_exitnop);
  EXPECT_EQ(_exitopen, &_exitnop);
}

// With nothing redirected, _setupio gives stdin a 512-byte heap buffer, leaves stdout unbuffered
// on its one-byte hold field, keeps slots 2 to 4 as loaded, and installs _xfflush as the buffer
// exit hook.
TEST_F(Setupio, TerminalStdinLineBufferedStdoutUnbuffered) {
  _openfd[7] = 0x1234;  // start-up clears 5..19 whatever they hold
  dosrt::_setupio();
  for (int i = 5; i < 20; ++i) {
    EXPECT_EQ(_streams[i].fd, -1) << i;
    EXPECT_EQ(_streams[i].token, &_streams[i]);
    EXPECT_EQ(_openfd[i], 0);
  }
  EXPECT_EQ(_streams[0].flags, 0x020D);
  EXPECT_EQ(_streams[0].bsize, 512);
  EXPECT_NE(_streams[0].buffer, nullptr);
  EXPECT_EQ(_streams[1].flags, 0x0202) << "line buffering gone, unbuffered";
  EXPECT_EQ(_streams[1].bsize, 0);
  EXPECT_EQ(_streams[1].buffer, &_streams[1].hold);
  EXPECT_EQ(_streams[1].curp, &_streams[1].hold);
  EXPECT_EQ(_streams[2].flags, 0x0202);
  EXPECT_EQ(_streams[3].flags, 0x0243);
  EXPECT_EQ(_streams[4].flags, 0x0242);
  EXPECT_EQ(_exitbuf, &_xfflush);
  EXPECT_EQ(_exitfopen, &_exitnop);
  // Exactly one 512-byte allocation, because stdout takes no heap here.
  auto allocs = fake::calls("heap_alloc");
  ASSERT_EQ(allocs.size(), 1u);
  EXPECT_EQ(allocs[0].arg, 512);
}

// Redirected stdout gets its own 512-byte buffer as well, so two heap blocks are live.
TEST_F(Setupio, RedirectedStdoutIsFullyBuffered) {
  fake::redirect(1, "out.txt");
  dosrt::_setupio();
  EXPECT_EQ(_streams[1].flags, 0x0006);
  EXPECT_EQ(_streams[1].bsize, 512);
  EXPECT_EQ(_streams[0].flags, 0x020D);
  EXPECT_EQ(fake::live_blocks(), 2);
  EXPECT_EQ(_exitbuf, &_xfflush);
}

TEST_F(Setupio, RedirectedStdinIsFullyBuffered) {
  fake::redirect(0, "in.txt");
  dosrt::_setupio();
  EXPECT_EQ(_streams[0].flags, 0x0005);
  EXPECT_EQ(_streams[0].bsize, 512);
  EXPECT_EQ(_streams[1].flags, 0x0202);
}

// The first allocation fails, so stdin falls back to the hold byte with a size of 0, yet the flush
// hook is still installed.
TEST_F(Setupio, NoHeapLeavesStdinUnbufferedButInstallsTheHook) {
  fake::heap_fail_after(0);
  dosrt::_setupio();
  EXPECT_EQ(_streams[0].bsize, 0);
  EXPECT_EQ(_streams[0].flags, 0x0201);
  EXPECT_EQ(_streams[0].buffer, &_streams[0].hold);
  EXPECT_EQ(_exitbuf, &_xfflush);
}

// The buffer _setupio allocated is freed before the new one is taken, leaving one live block; a
// free code of 0 is the fake's sign that it owned the block. BUFFER_NONE then frees the new one
// too.
TEST_F(Setupio, SetvbufReplacesAnOwnBuffer) {
  dosrt::_setupio();
  fake::forget_calls();
  EXPECT_EQ(dosrt::setvbuf(&_streams[0], nullptr, BUFFER_FULL, 512), 0);
  EXPECT_EQ(fake::live_blocks(), 1);
  auto frees = fake::calls("heap_free");
  ASSERT_EQ(frees.size(), 1u);
  EXPECT_EQ(frees[0].code, 0) << "the old buffer was the fake's own block";
  EXPECT_EQ(frees[0].arg, 512);
  EXPECT_FALSE(_streams[0].flags & STREAM_LINE_BUFFERED);
  EXPECT_TRUE(_streams[0].flags & STREAM_OWN_BUFFER);

  EXPECT_EQ(dosrt::setvbuf(&_streams[0], nullptr, BUFFER_NONE, 512), 0);
  EXPECT_EQ(fake::live_blocks(), 0);
  EXPECT_EQ(_streams[0].flags & (STREAM_OWN_BUFFER | STREAM_LINE_BUFFERED), 0);
}

// Slot 2 was never set up; neither a BUFFER_NONE request nor a full request of size 0 allocates
// anything, so the hook stays _exitnop.
TEST_F(Setupio, SetvbufWithoutBufferTypeLeavesTheHook) {
  EXPECT_EQ(dosrt::setvbuf(&_streams[2], nullptr, BUFFER_NONE, 512), 0);
  EXPECT_EQ(dosrt::setvbuf(&_streams[2], nullptr, BUFFER_FULL, 0), 0);
  EXPECT_EQ(_exitbuf, &_exitnop);
  EXPECT_EQ(fake::count("heap_alloc"), 0);
}

// A caller's buffer is used with its own size and no heap, but _xfflush is still installed so that
// it is flushed at exit.
TEST_F(Setupio, SetvbufWithAGivenBufferTakesNoHeap) {
  uint8_t mine[64];
  EXPECT_EQ(dosrt::setvbuf(&_streams[2], mine, BUFFER_LINE, sizeof mine), 0);
  EXPECT_EQ(_streams[2].buffer, mine);
  EXPECT_EQ(_streams[2].bsize, 64);
  EXPECT_EQ(_streams[2].flags, 0x020A);
  EXPECT_EQ(fake::count("heap_alloc"), 0);
  EXPECT_EQ(_exitbuf, &_xfflush);
}

}  // namespace
