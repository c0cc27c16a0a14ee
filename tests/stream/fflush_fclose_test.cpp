// fflush and fclose (src/stream/fflush.cpp, fclose.cpp).
#include "fake/fake_test.h"

namespace {

using namespace dosrt;
using Sizes = std::vector<int32_t>;

using FflushFclose = StreamTest;

// A fresh write stream and one flushed once already both get 0 from fflush. After a flush the
// level sits at -513, one below minus the 512-byte buffer size, so a third flush finds no byte
// waiting and must make no platform call.
TEST_F(FflushFclose, FlushWithNothingWaitingWritesNothing) {
  dosrt::FILE* fp = open_out();
  EXPECT_EQ(dosrt::fflush(fp), 0);
  dosrt::fputc('a', fp);
  EXPECT_EQ(dosrt::fflush(fp), 0);
  fake::forget_calls();
  EXPECT_EQ(dosrt::fflush(fp), 0) << "level -513: nothing waits";
  EXPECT_TRUE(fake::calls().empty()) << record();
}

// "wb" keeps the five bytes untranslated, so they go to handle 5 as one write of 5. The flush then
// resets curp to the buffer start and the level to -513, the empty mark.
TEST_F(FflushFclose, FlushWritesTheWaitingBytesOnce) {
  dosrt::FILE* fp = open_out("wb");
  for (char c : std::string("hello")) dosrt::fputc(c, fp);
  EXPECT_EQ(dosrt::fflush(fp), 0);
  EXPECT_EQ(fake::write_sizes(5), (Sizes{5}));
  EXPECT_EQ(fp->level, -513);
  EXPECT_EQ(fp->curp, fp->buffer);
  EXPECT_EQ(fake::contents("out.txt"), "hello");
}

// A read stream on a device loses its typed-ahead bytes on fflush, and its level drops to 0. A
// file stream opened "r" keeps its unread bytes through the flush.
TEST_F(FflushFclose, LineBufferedFlushDropsUnreadInput) {
  fake::add_device("KBD", "typed ahead");
  dosrt::FILE* fp = dosrt::fopen("KBD", "r");
  EXPECT_EQ(dosrt::fgetc(fp), 't');
  EXPECT_GT(fp->level, 0);
  EXPECT_EQ(dosrt::fflush(fp), 0);
  EXPECT_EQ(fp->level, 0);

  // Here the level counts unread bytes: the refill took all three of "abc" and one fgetc took 'a',
  // which leaves 2.
  fake::add_file("in.txt", "abc");
  dosrt::FILE* file = dosrt::fopen("in.txt", "r");
  EXPECT_EQ(dosrt::fgetc(file), 'a');
  EXPECT_EQ(dosrt::fflush(file), 0);
  EXPECT_EQ(file->level, 2) << "a fully buffered stream keeps it";
}

// fclose writes the waiting bytes through the text translation, so "line\n" lands as "line\r\n".
// Live blocks go from 2 to 1 because this stream's buffer is freed, leaving standard input's
// block.
TEST_F(FflushFclose, FcloseWritesTheRestFreesAndCloses) {
  dosrt::FILE* fp = open_out();
  for (char c : std::string("line\n")) dosrt::fputc(c, fp);
  EXPECT_EQ(fake::live_blocks(), 2);
  EXPECT_EQ(dosrt::fclose(fp), 0);
  EXPECT_EQ(fake::contents("out.txt"), "line\r\n");
  EXPECT_EQ(fake::live_blocks(), 1);
  EXPECT_EQ(fake::bad_frees(), 0);
  EXPECT_FALSE(fake::handle_open(5));
  // After closing, handle 5's mode word is cleared and the record returns to its free form: fd -1,
  // flags, bsize and level 0, and token still pointing at the record itself.
  EXPECT_EQ(_openfd[5], 0);
  EXPECT_EQ(fp->fd, -1);
  EXPECT_EQ(fp->flags, 0);
  EXPECT_EQ(fp->bsize, 0);
  EXPECT_EQ(fp->level, 0);
  EXPECT_EQ(fp->token, fp);
}

// The disk is capped at 3 bytes, so the final flush is short and fclose gives -1. The handle stays
// open with mode 0x5102, the record keeps its error flag and buffer, and the file holds "abc".
// _xfclose then closes handle 5 without another write and frees the buffers, leaving no live
// block.
TEST_F(FflushFclose, FailedFinalFlushLeavesTheStreamOpenAndXfcloseClosesIt) {
  dosrt::FILE* fp = open_out();
  fake::limit_size("out.txt", 3);
  for (char c : std::string("abcdef")) dosrt::fputc(c, fp);
  EXPECT_EQ(dosrt::fclose(fp), -1);
  EXPECT_TRUE(fake::handle_open(5));
  EXPECT_EQ(_openfd[5], 0x5102);
  EXPECT_EQ(fp->fd, 5);
  EXPECT_TRUE(fp->flags & STREAM_WRITE);
  EXPECT_TRUE(fp->flags & STREAM_ERROR);
  EXPECT_EQ(fp->bsize, 512);
  EXPECT_EQ(fake::live_blocks(), 2) << "the buffer stays";
  EXPECT_EQ(fake::contents("out.txt"), "abc");

  fake::forget_calls();
  dosrt::_xfclose();
  EXPECT_EQ(fake::count("write_handle", 5), 0) << "nothing more is written\n" << record();
  EXPECT_EQ(fake::count("close_handle", 5), 1);
  EXPECT_FALSE(fake::handle_open(5));
  EXPECT_EQ(fp->fd, -1);
  EXPECT_EQ(fake::live_blocks(), 0);
  EXPECT_EQ(fake::contents("out.txt"), "abc");
}

// A failed flush sets the error flag and drops the waiting byte: the level returns to -513. The
// next fflush therefore finds nothing, gives 0 and writes nothing, so handle 5 sees a single write
// attempt.
TEST_F(FflushFclose, FailedFlushOnAFileSetsTheErrorIndicator) {
  dosrt::FILE* fp = open_out();
  dosrt::fputc('a', fp);
  fake::fail_write(5, 29);
  EXPECT_EQ(dosrt::fflush(fp), -1);
  EXPECT_TRUE(fp->flags & STREAM_ERROR);
  EXPECT_EQ(fp->level, -513) << "the bytes are not kept for another try";
  EXPECT_EQ(dosrt::fflush(fp), 0);
  EXPECT_EQ(fake::count("write_handle", 5), 1);
}

// After the first close the record has fd -1, and a second fclose gives -1 without closing a
// handle or freeing memory.
TEST_F(FflushFclose, SecondFcloseFails) {
  fake::add_file("in.txt", "abc");
  dosrt::FILE* fp = dosrt::fopen("in.txt", "r");
  EXPECT_EQ(dosrt::fclose(fp), 0);
  fake::forget_calls();
  EXPECT_EQ(dosrt::fclose(fp), -1);
  EXPECT_EQ(fake::count("close_handle"), 0);
  EXPECT_EQ(fake::count("heap_free"), 0);
  EXPECT_EQ(fp->fd, -1);
}

// The byte is written but the platform close fails, so fclose gives -1. The record is still freed
// (fd -1, flags 0, buffer released), and the next fopen receives the same slot.
TEST_F(FflushFclose, FailedCloseStillFreesTheSlot) {
  dosrt::FILE* fp = open_out();
  dosrt::fputc('a', fp);
  fake::fail_close(5, 6);
  EXPECT_EQ(dosrt::fclose(fp), -1);
  EXPECT_EQ(fake::contents("out.txt"), "a");
  EXPECT_EQ(fp->fd, -1);
  EXPECT_EQ(fp->flags, 0);
  EXPECT_EQ(fake::live_blocks(), 1);
  EXPECT_EQ(dosrt::fopen("other.txt", "w"), fp);
}

// With token pointing at another record, fflush and fclose both give -1 and change nothing: no
// call is made, fd stays 5 and level stays -512, one byte waiting. Restoring the token lets fclose
// succeed.
TEST_F(FflushFclose, TokenMismatchChangesNothing) {
  dosrt::FILE* fp = open_out();
  dosrt::fputc('a', fp);
  fp->token = &_streams[6];
  fake::forget_calls();
  EXPECT_EQ(dosrt::fflush(fp), -1);
  EXPECT_EQ(dosrt::fclose(fp), -1);
  EXPECT_TRUE(fake::calls().empty());
  EXPECT_EQ(fp->fd, 5);
  EXPECT_EQ(fp->level, -512);
  fp->token = fp;
  EXPECT_EQ(dosrt::fclose(fp), 0);
}

// Closing a read stream frees its buffer with one heap_free but issues no write, so in.txt keeps
// its bytes.
TEST_F(FflushFclose, ReadStreamCloseWritesNothing) {
  fake::add_file("in.txt", "abc");
  dosrt::FILE* fp = dosrt::fopen("in.txt", "r");
  dosrt::fgetc(fp);
  fake::forget_calls();
  EXPECT_EQ(dosrt::fclose(fp), 0);
  EXPECT_EQ(fake::count("write_handle"), 0);
  EXPECT_EQ(fake::count("heap_free"), 1);
  EXPECT_EQ(fake::contents("in.txt"), "abc");
}

}  // namespace
