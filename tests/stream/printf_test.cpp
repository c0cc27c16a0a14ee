// printf (src/stream/printf.cpp) and _FPUTN (fputn.cpp).
#include "fake/fake_test.h"

namespace {

using namespace dosrt;
using Sizes = std::vector<int32_t>;

class PrintfTerminal : public StreamTest {};

// Standard output is redirected to a file before _setupio runs. Stream 1 then keeps output in its
// 512-byte buffer instead of writing each piece.
class PrintfRedirected : public FakeTest {
 protected:
  void SetUp() override {
    FakeTest::SetUp();
    fake::redirect(1, "stdout.txt");
    dosrt::_setupio();
    fake::forget_calls();
  }
};

// On the terminal, printf writes a plain run of 200 bytes in pieces of at most 80: 80, 80 and 40.
TEST_F(PrintfTerminal, LongLiteralGoesOutInPiecesOf80) {
  std::string text(200, 'p');
  EXPECT_EQ(dosrt::printf(text.c_str()), 200);
  EXPECT_EQ(fake::write_sizes(1), (Sizes{80, 80, 40})) << record();
  EXPECT_EQ(fake::console(1), text);
}

// The '\n' becomes "\r\n", so the 19 characters go out as one write of 20, yet printf counts 19.
TEST_F(PrintfTerminal, MessageIsWrittenAtOnceWithCrLf) {
  EXPECT_EQ(dosrt::printf("cannot open infile\n"), 19);
  EXPECT_EQ(fake::write_sizes(1), (Sizes{20})) << record();
  EXPECT_EQ(fake::console(1), "cannot open infile\r\n");
}

// 79 'a' and the '\n' make an 80-character piece, which the text write turns into 81 bytes. The
// 'b' follows as its own write of 1.
TEST_F(PrintfTerminal, LineEndAtPieceEdge) {
  std::string text(79, 'a');
  text += "\nb";
  EXPECT_EQ(dosrt::printf(text.c_str()), 81);
  EXPECT_EQ(fake::write_sizes(1), (Sizes{81, 1}));
  EXPECT_EQ(fake::console(1), std::string(79, 'a') + "\r\nb");
}

TEST_F(PrintfTerminal, EmptyFormatWritesNothing) {
  EXPECT_EQ(dosrt::printf(""), 0);
  EXPECT_TRUE(fake::calls().empty());
}

// A failed terminal write makes printf give -1 but leaves stream 1's flags at 0x0202 with no error
// flag, so the next printf writes normally.
TEST_F(PrintfTerminal, FailedWriteGivesMinusOneAndNoIndicator) {
  fake::fail_write(1, 29);
  EXPECT_EQ(dosrt::printf("abc"), -1);
  EXPECT_EQ(_streams[1].flags, 0x0202);
  EXPECT_EQ(dosrt::printf("def"), 3);
  EXPECT_EQ(fake::console(1), "def");
}

// On the terminal stream, _FPUTN makes one write and gives the count, or 0 when that write fails.
TEST_F(PrintfTerminal, UnbufferedFputnIsOneWrite) {
  EXPECT_EQ(dosrt::_FPUTN("hello", 5, &_streams[1]), 5);
  EXPECT_EQ(fake::write_sizes(1), (Sizes{5}));
  fake::fail_write(1, 29);
  EXPECT_EQ(dosrt::_FPUTN("hello", 5, &_streams[1]), 0);
}

// The 31 characters stay in the buffer, at level -513 + 31 = -512 + 30, and nothing is written.
// _xfflush then sends them as 32 bytes, ending in "\r\n".
TEST_F(PrintfRedirected, MessageStaysInTheBufferUntilXfflush) {
  EXPECT_EQ(dosrt::printf("You forgot to enter a filename\n"), 31);
  EXPECT_EQ(fake::count("write_handle"), 0) << record();
  EXPECT_EQ(_streams[1].level, -512 + 30);
  dosrt::_xfflush();
  EXPECT_EQ(fake::contents("stdout.txt"), "You forgot to enter a filename\r\n");
  EXPECT_EQ(fake::write_sizes(1), (Sizes{32}));
}

// Of 600 bytes, the 513th forces the full buffer out as four text writes of 128. The remaining 88
// wait for _xfflush.
TEST_F(PrintfRedirected, FullBufferIsWrittenWhenThe513thArrives) {
  std::string text(600, 'r');
  EXPECT_EQ(dosrt::printf(text.c_str()), 600);
  EXPECT_EQ(fake::write_sizes(1), (Sizes{128, 128, 128, 128})) << record();
  EXPECT_EQ(fake::contents("stdout.txt"), std::string(512, 'r'));
  dosrt::_xfflush();
  EXPECT_EQ(fake::contents("stdout.txt"), text);
}

// Exactly 512 bytes leave level -1 and no write. One more byte flushes the 512 and starts again at
// level -512.
TEST_F(PrintfRedirected, BufferedFputnExactlyFillsTheBuffer) {
  std::string text(512, 'x');
  EXPECT_EQ(dosrt::_FPUTN(text.data(), 512, &_streams[1]), 512);
  EXPECT_EQ(_streams[1].level, -1);
  EXPECT_EQ(fake::count("write_handle"), 0);
  EXPECT_EQ(dosrt::_FPUTN("y", 1, &_streams[1]), 1);
  EXPECT_EQ(fake::contents("stdout.txt"), text);
  EXPECT_EQ(_streams[1].level, -512);
}

// With the file capped at 10 bytes the flush fails, so _FPUTN gives 0 and sets the error flag. The
// emptied buffer still accepts printf's four bytes.
TEST_F(PrintfRedirected, FailedFlushGivesZero) {
  fake::limit_size("stdout.txt", 10);
  std::string text(600, 'r');
  EXPECT_EQ(dosrt::_FPUTN(text.data(), 600, &_streams[1]), 0);
  EXPECT_TRUE(_streams[1].flags & STREAM_ERROR);
  EXPECT_EQ(dosrt::printf("more"), 4) << "the emptied buffer takes bytes by the fast path";
}

}  // namespace
