// fputc, and its slow half _FPUTC (src/stream/fputc.cpp), _LINEFLUSH
// (lineflush.cpp) and _fputc (fputc_counted.cpp).
#include "fake/fake_test.h"

namespace {

using namespace dosrt;
using Sizes = std::vector<int32_t>;

using Fputc = StreamTest;

// fputc writes and returns the low 8 bits as an unsigned value: -1 becomes 0xFF (255) and 0x141
// becomes 0x41, 'A'.
TEST_F(Fputc, MinusOneWritesFFAndGives255) {
  dosrt::FILE* fp = open_out();
  EXPECT_EQ(dosrt::fputc(-1, fp), 255);
  EXPECT_EQ(dosrt::fputc(0x141, fp), 0x41);  // the low 8 bits
  EXPECT_EQ(dosrt::fclose(fp), 0);
  EXPECT_EQ(fake::contents("out.txt"), "\xff" "A");
}

// The first fputc marks the stream as writing and leaves one byte waiting. Level -512 is -513 plus
// one, and curp is one past the buffer start.
TEST_F(Fputc, FirstCharacterMakesAWritingStream) {
  dosrt::FILE* fp = open_out();
  EXPECT_EQ(dosrt::fputc('a', fp), 'a');
  EXPECT_TRUE(fp->flags & STREAM_OUTPUT);
  EXPECT_EQ(fp->level, -512);
  EXPECT_EQ(fp->curp, fp->buffer + 1);
}

// 512 bytes fill the buffer to level -1 without a write. The 513th makes one write of 512 and
// starts the buffer afresh, with '!' at index 0 and level -512. fclose then writes that byte
// alone.
TEST_F(Fputc, The512thIsHeldAndThe513thWritesOnce) {
  dosrt::FILE* fp = open_out("wb");  // binary: one __write is one platform write
  for (int16_t i = 0; i < 512; ++i) ASSERT_EQ(dosrt::fputc(static_cast<int16_t>('a' + i % 26), fp), 'a' + i % 26);
  EXPECT_EQ(fp->level, -1);
  EXPECT_EQ(fake::count("write_handle"), 0) << record();
  EXPECT_EQ(dosrt::fputc('!', fp), '!');
  EXPECT_EQ(fake::write_sizes(5), (Sizes{512})) << record();
  EXPECT_EQ(fp->level, -512);
  EXPECT_EQ(fp->buffer[0], '!');
  EXPECT_EQ(dosrt::fclose(fp), 0);
  EXPECT_EQ(fake::write_sizes(5), (Sizes{512, 1}));
  EXPECT_EQ(fake::contents("out.txt").size(), 513u);
  EXPECT_EQ(fake::contents("out.txt").back(), '!');
}

// In text mode the full buffer goes through the text write, which puts out its 512 bytes as four
// writes of 128. The '\n' that forced it stays in the buffer, and fclose writes it as "\r\n".
TEST_F(Fputc, TextStreamFlushGoesThroughTheTextWrite) {
  dosrt::FILE* fp = open_out();
  for (int i = 0; i < 512; ++i) dosrt::fputc('x', fp);
  EXPECT_EQ(fake::count("write_handle"), 0);
  dosrt::fputc('\n', fp);
  EXPECT_EQ(fake::write_sizes(5), (Sizes{128, 128, 128, 128})) << record();
  EXPECT_EQ(dosrt::fclose(fp), 0);
  EXPECT_EQ(fake::contents("out.txt"), std::string(512, 'x') + "\r\n");
}

// fputc on a read stream gives -1 and sets the error flag, with no call and no change to the file.
TEST_F(Fputc, ReadStreamRefusesWriting) {
  fake::add_file("in.txt", "abc");
  dosrt::FILE* fp = dosrt::fopen("in.txt", "r");
  fake::forget_calls();
  EXPECT_EQ(dosrt::fputc('x', fp), -1);
  EXPECT_TRUE(fp->flags & STREAM_ERROR);
  EXPECT_TRUE(fake::calls().empty());
  EXPECT_EQ(fake::contents("in.txt"), "abc");
}

// After one fgetc on an "r+" stream, input is waiting, so fputc refuses with -1 and sets the error
// flag.
TEST_F(Fputc, ReadingStreamRefusesWritingUntilItsEnd) {
  fake::add_file("rw.txt", "ab");
  dosrt::FILE* fp = dosrt::fopen("rw.txt", "r+");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(dosrt::fgetc(fp), 'a');
  EXPECT_EQ(dosrt::fputc('x', fp), -1);
  EXPECT_TRUE(fp->flags & STREAM_ERROR);
}

// On a device, '\n' and '\r' each flush the line. "ab\n" goes out as one write of 4 ("ab\r\n") and
// "c\r" as one write of 2.
TEST_F(Fputc, DeviceStreamFlushesAtLineFeedAndCarriageReturn) {
  fake::add_device("CON");
  dosrt::FILE* fp = dosrt::fopen("CON", "w");
  ASSERT_NE(fp, nullptr);
  fake::forget_calls();
  EXPECT_EQ(dosrt::fputc('a', fp), 'a');
  EXPECT_EQ(dosrt::fputc('b', fp), 'b');
  EXPECT_EQ(fake::count("write_handle"), 0);
  EXPECT_EQ(dosrt::fputc('\n', fp), '\n');
  EXPECT_EQ(fake::device_output("CON"), "ab\r\n");
  EXPECT_EQ(dosrt::fputc('c', fp), 'c');
  EXPECT_EQ(dosrt::fputc('\r', fp), '\r');
  EXPECT_EQ(fake::device_output("CON"), "ab\r\nc\r");
  EXPECT_EQ(fake::write_sizes(5), (Sizes{4, 2})) << record();
  // The very first character through the slow path flushes too.
  dosrt::FILE* fp2 = dosrt::fopen("CON", "w");
  EXPECT_EQ(dosrt::fputc('\n', fp2), '\n');
  EXPECT_EQ(fake::device_output("CON"), "ab\r\nc\r\r\n");
}

// Every write on handle 5 fails, yet the line flush sets no error flag and fputc still returns its
// byte. Later fflush and fclose give 0, and nothing reaches CON.
TEST_F(Fputc, TerminalWriteFailureIsIgnored) {
  fake::add_device("CON");
  dosrt::FILE* fp = dosrt::fopen("CON", "w");
  fake::fail("write_handle", 29, 5, 1, -1);
  EXPECT_EQ(dosrt::fputc('a', fp), 'a');
  EXPECT_EQ(dosrt::fputc('\n', fp), '\n');
  EXPECT_EQ(fake::count("write_handle", 5), 1);
  EXPECT_FALSE(fp->flags & STREAM_ERROR);
  EXPECT_EQ(dosrt::fputc('b', fp), 'b');
  EXPECT_EQ(dosrt::fflush(fp), 0);
  EXPECT_EQ(dosrt::fclose(fp), 0);
  EXPECT_EQ(fake::device_output("CON"), "");
}

// With the file capped at 100 bytes, the flush started by the 513th byte is short. 'b' is refused,
// the error flag is set and the level is reset to -513, so 512 'c' go in by the fast path. The
// byte after them brings no second write.
TEST_F(Fputc, FailedFlushRejectsTheByteThenTheFastPathFillsTheBufferOnce) {
  dosrt::FILE* fp = open_out("wb");
  fake::limit_size("out.txt", 100);
  for (int i = 0; i < 512; ++i) dosrt::fputc('a', fp);
  EXPECT_EQ(dosrt::fputc('b', fp), -1);  // the flush was short
  EXPECT_TRUE(fp->flags & STREAM_ERROR);
  EXPECT_EQ(fp->level, -513) << "the buffer counts as empty";
  // The emptied buffer takes bytes by the fast path until it is full again.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(dosrt::fputc('c', fp), 'c') << i;
  EXPECT_EQ(dosrt::fputc('d', fp), -1);
  EXPECT_EQ(fake::write_sizes(5), (Sizes{512})) << "a stream with an error does not flush again";
}

// _fputc undoes the one level step its caller already took. The level is raised by hand from -512
// to -511, and after _fputc it is -511 again: two bytes waiting, -513 + 2.
TEST_F(Fputc, UnderscoreFputcTakesBackOneLevelStep) {
  dosrt::FILE* fp = open_out();
  dosrt::fputc('a', fp);
  ++fp->level;  // what _FPUTN does before handing over
  EXPECT_EQ(dosrt::_fputc('b', fp), 'b');
  EXPECT_EQ(fp->level, -511);  // two bytes waiting
  EXPECT_EQ(dosrt::fclose(fp), 0);
  EXPECT_EQ(fake::contents("out.txt"), "ab");
}

}  // namespace
