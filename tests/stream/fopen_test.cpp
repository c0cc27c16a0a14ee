// fopen, _GETFP, _OPENFP, _PARSEMODE (src/stream/fopen.cpp, getfp.cpp,
// openfp.cpp, parsemode.cpp).
#include "fake/fake_test.h"

namespace {

using namespace dosrt;

class Fopen : public StreamTest {};

// A read stream on a file takes slot 5 with fd 5, flags 0x0005, level 0 and a 512-byte buffer
// allocated at open. Handle 5's mode word becomes 0x4101, and _exitfopen moves from _exitnop to
// _xfclose.
TEST_F(Fopen, ReadStreamOnAFile) {
  fake::add_file("in.txt", "abc");
  ASSERT_EQ(_exitfopen, &_exitnop);
  dosrt::FILE* fp = dosrt::fopen("in.txt", "r");
  ASSERT_EQ(fp, &_streams[5]);
  EXPECT_EQ(fp->fd, 5);
  EXPECT_EQ(fp->flags, 0x0005);
  EXPECT_EQ(fp->bsize, 512);
  EXPECT_EQ(fp->level, 0);
  EXPECT_EQ(fp->curp, fp->buffer);
  EXPECT_EQ(fp->istemp, 0);
  EXPECT_EQ(_openfd[5], 0x4101);
  EXPECT_EQ(_exitfopen, &_xfclose);
  auto allocs = fake::calls("heap_alloc");
  ASSERT_EQ(allocs.size(), 1u);
  EXPECT_EQ(allocs[0].arg, 512);
  EXPECT_EQ(fake::live_blocks(), 2);  // standard input's and this one
}

// "w" creates the file with create_file argument 0. The stream gets flags 0x0006 and the handle
// gets mode word 0x5102.
TEST_F(Fopen, WriteStreamCreatesTheFile) {
  dosrt::FILE* fp = dosrt::fopen("out.txt", "w");
  ASSERT_EQ(fp, &_streams[5]);
  EXPECT_EQ(fp->flags, 0x0006);
  EXPECT_EQ(fp->bsize, 512);
  EXPECT_EQ(_openfd[5], 0x5102);  // open was given 0x4302 and PERMIT_WRITE
  auto creates = fake::calls("create_file");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].arg, 0);
  EXPECT_TRUE(fake::is_file("out.txt"));
}

TEST_F(Fopen, WriteStreamEmptiesAnExistingFile) {
  fake::add_file("out.txt", "old");
  ASSERT_NE(dosrt::fopen("out.txt", "w"), nullptr);
  EXPECT_EQ(fake::contents("out.txt"), "");
}

// A device stream carries 0x0208 on top of the flags a file stream gets: 0x0006 becomes 0x020E and
// 0x0005 becomes 0x020D.
TEST_F(Fopen, StreamsOnADeviceAreTerminalAndLineBuffered) {
  fake::add_device("CON");
  dosrt::FILE* out = dosrt::fopen("CON", "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->flags, 0x020E);
  dosrt::FILE* in = dosrt::fopen("CON", "r");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->flags, 0x020D);
}

// A missing file gives null with errno_ and _doserrno both 2. Slot 5 returns to fd -1 and flags 0,
// no buffer is allocated and only five handles stay open, yet _exitfopen is already _xfclose.
TEST_F(Fopen, MissingFileGivesNullAndLeavesTheSlotFree) {
  errno_ = 0;
  EXPECT_EQ(dosrt::fopen("none.txt", "r"), nullptr);
  EXPECT_EQ(_streams[5].fd, -1);
  EXPECT_EQ(_streams[5].flags, 0);
  EXPECT_EQ(errno_, 2);
  EXPECT_EQ(_doserrno, 2);
  EXPECT_EQ(_exitfopen, &_xfclose) << "installed once the mode was accepted";
  EXPECT_EQ(fake::count("heap_alloc"), 0);
  EXPECT_EQ(fake::open_handles(), 5);
}

// An unknown mode is rejected before any platform call and leaves _exitfopen untouched.
TEST_F(Fopen, UnknownModeOpensNothing) {
  fake::add_file("in.txt", "abc");
  EXPECT_EQ(dosrt::fopen("in.txt", "x"), nullptr);
  EXPECT_TRUE(fake::calls().empty()) << record();
  EXPECT_EQ(_exitfopen, &_exitnop);
}

// _PARSEMODE returns the stream flags and writes the open flags and permission. "r" gives 0x4001
// with permission 0, and "w" gives 0x4302 with PERMIT_WRITE. A "b" turns 0x4000 into 0x8000, and
// _fmode set to MODE_BINARY makes a plain "r" binary as well.
TEST_F(Fopen, ModeParserFlagsForTheCommandsModes) {
  uint16_t flags = 0, permission = 1;
  EXPECT_EQ(_PARSEMODE("r", &flags, &permission), STREAM_READ);
  EXPECT_EQ(flags, 0x4001);
  EXPECT_EQ(permission, 0);
  EXPECT_EQ(_PARSEMODE("w", &flags, &permission), STREAM_WRITE);
  EXPECT_EQ(flags, 0x4302);
  EXPECT_EQ(permission, PERMIT_WRITE);
  EXPECT_EQ(_PARSEMODE("wb", &flags, &permission), STREAM_WRITE | STREAM_BINARY);
  EXPECT_EQ(flags, 0x8302);
  _fmode = MODE_BINARY;
  EXPECT_EQ(_PARSEMODE("r", &flags, &permission), STREAM_READ | STREAM_BINARY);
  EXPECT_EQ(flags, 0x8001);
}

// With no handle left, fopen gives null with errno_ 4 and frees the slot again.
TEST_F(Fopen, NoHandleLeftGivesNull) {
  fake::add_file("in.txt", "abc");
  fake::exhaust_handles();
  EXPECT_EQ(dosrt::fopen("in.txt", "r"), nullptr);
  EXPECT_EQ(errno_, 4);
  EXPECT_EQ(_streams[5].fd, -1);
  EXPECT_EQ(_streams[5].flags, 0);
}

// Fifteen calls fill slots 5 to 19 in order. The sixteenth finds none free and gives null with no
// call and errno_ untouched. Closing slot 9 makes it the next one given, with fd 9.
TEST_F(Fopen, AllSlotsInUseGivesNullWithoutOpening) {
  fake::add_file("in.txt", "abc");
  for (int slot = 5; slot < 20; ++slot) ASSERT_EQ(dosrt::fopen("in.txt", "r"), &_streams[slot]) << slot;
  fake::forget_calls();
  errno_ = 1234;
  EXPECT_EQ(dosrt::fopen("in.txt", "r"), nullptr);
  EXPECT_TRUE(fake::calls().empty()) << record();
  EXPECT_EQ(errno_, 1234);

  EXPECT_EQ(dosrt::fclose(&_streams[9]), 0);
  EXPECT_EQ(dosrt::fopen("in.txt", "r"), &_streams[9]);
  EXPECT_EQ(_streams[9].fd, 9);
}

// When the buffer cannot be allocated, the file is already created and emptied of "old contents".
// The handle is closed, its mode word cleared, the slot freed and no new block kept, so a later
// fopen gets slot 5 again.
TEST_F(Fopen, NoHeapForWriteLeavesFileCreatedEmptyHandleClosedSlotFree) {
  fake::add_file("out.txt", "old contents");
  fake::heap_fail_after(0);
  EXPECT_EQ(dosrt::fopen("out.txt", "w"), nullptr);
  EXPECT_TRUE(fake::is_file("out.txt"));
  EXPECT_EQ(fake::contents("out.txt"), "");
  EXPECT_FALSE(fake::handle_open(5));
  EXPECT_EQ(_openfd[5], 0);
  EXPECT_EQ(_streams[5].fd, -1);
  EXPECT_EQ(_streams[5].flags, 0);
  EXPECT_EQ(fake::live_blocks(), 1);

  fake::heap_unlimited();
  EXPECT_EQ(dosrt::fopen("new.txt", "w"), &_streams[5]) << "the slot is free again";
}

// With the same failure on a missing file, the file is still created empty and the open handles
// return to five.
TEST_F(Fopen, NoHeapForWriteOfMissingFileCreatesIt) {
  fake::heap_fail_after(0);
  EXPECT_EQ(dosrt::fopen("out.txt", "w"), nullptr);
  EXPECT_TRUE(fake::is_file("out.txt"));
  EXPECT_EQ(fake::contents("out.txt"), "");
  EXPECT_EQ(fake::open_handles(), 5);
}

// Without _setupio the slots keep their load-time fd 0, which fopen does not take as free, so it
// fails before any platform call.
TEST_F(Fopen, WithoutSetupioNoSlotIsFree) {
  fake::reset();  // the load-time table: slots 5..19 all zero, fd 0
  fake::add_file("in.txt", "abc");
  EXPECT_EQ(dosrt::fopen("in.txt", "r"), nullptr);
  EXPECT_TRUE(fake::calls().empty());
}

}  // namespace
