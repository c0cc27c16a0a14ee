// fgetc and its slow half (src/stream/fgetc.cpp), _FILLFP (fillfp.cpp) and
// _FLUSHTERM (flushterm.cpp).
#include "fake/fake_test.h"

namespace {

using namespace dosrt;

class Fgetc : public StreamTest {
 protected:
  // Opens the bytes as in.txt for reading and expects slot 5, the first free one. It then forgets
  // the calls of the opening, so each test counts only its own calls.
  dosrt::FILE* open_in(std::string_view bytes) {
    fake::add_file("in.txt", bytes);
    dosrt::FILE* fp = dosrt::fopen("in.txt", "r");
    EXPECT_EQ(fp, &_streams[5]);
    fake::forget_calls();
    return fp;
  }
};

// fgetc gives each byte as an unsigned value, so 0xFF comes back as 255 and only the end gives -1.
TEST_F(Fgetc, ByteFFIs255NotEof) {
  dosrt::FILE* fp = open_in("\xff" "a\xff");
  EXPECT_EQ(dosrt::fgetc(fp), 255);
  EXPECT_EQ(dosrt::fgetc(fp), 'a');
  EXPECT_EQ(dosrt::fgetc(fp), 255);
  EXPECT_EQ(dosrt::fgetc(fp), -1);
}

// On an empty file the refill gets nothing. fgetc gives -1 and sets only the EOF flag; both
// direction flags stay clear and the level stays 0.
TEST_F(Fgetc, EmptyFileGivesEofWithEofIndicatorOnly) {
  dosrt::FILE* fp = open_in("");
  EXPECT_EQ(dosrt::fgetc(fp), -1);
  EXPECT_TRUE(fp->flags & STREAM_EOF);
  EXPECT_FALSE(fp->flags & STREAM_ERROR);
  EXPECT_FALSE(fp->flags & (STREAM_INPUT | STREAM_OUTPUT));
  EXPECT_EQ(fp->level, 0);
}

// The EOF flag does not stop later refills. "ab" arrives in the first read, the second read finds
// the end, and a fourth fgetc asks the handle a third time.
TEST_F(Fgetc, AfterTheEndTheHandleIsAskedAgain) {
  dosrt::FILE* fp = open_in("ab");
  EXPECT_EQ(dosrt::fgetc(fp), 'a');
  EXPECT_EQ(dosrt::fgetc(fp), 'b');
  EXPECT_EQ(dosrt::fgetc(fp), -1);
  EXPECT_EQ(fake::count("read_handle"), 2);
  EXPECT_EQ(dosrt::fgetc(fp), -1);
  EXPECT_EQ(fake::count("read_handle"), 3) << record();
  EXPECT_TRUE(fp->flags & STREAM_EOF);
  EXPECT_FALSE(fp->flags & STREAM_ERROR);
}

// Each refill asks the handle again, so moving the handle past the Ctrl-Z with lseek lets the next
// fgetc read 'b' and clear the EOF flag.
TEST_F(Fgetc, DataAfterTheEndClearsTheEofIndicator) {
  dosrt::FILE* fp = open_in("a\x1a" "b");
  EXPECT_EQ(dosrt::fgetc(fp), 'a');
  EXPECT_EQ(dosrt::fgetc(fp), -1);
  ASSERT_TRUE(fp->flags & STREAM_EOF);
  EXPECT_EQ(dosrt::lseek(fp->fd, 2, 0), 2);  // past the Ctrl-Z
  EXPECT_EQ(dosrt::fgetc(fp), 'b');
  EXPECT_FALSE(fp->flags & STREAM_EOF);
}

// Each refill is one read of the full 512-byte buffer, and the first fgetc leaves level 511. The
// 1000 bytes take two such reads, plus a third that ends the stream.
TEST_F(Fgetc, OneReadOf512PerRefill) {
  std::string file(1000, 'q');
  dosrt::FILE* fp = open_in(file);
  EXPECT_EQ(dosrt::fgetc(fp), 'q');
  EXPECT_EQ(fake::read_sizes(5), (std::vector<int32_t>{512})) << record();
  EXPECT_EQ(fp->level, 511);
  EXPECT_TRUE(fp->flags & STREAM_INPUT);
  std::string got = "q";
  for (int c = dosrt::fgetc(fp); c != -1; c = dosrt::fgetc(fp)) got += static_cast<char>(c);
  EXPECT_EQ(got, file);
  EXPECT_EQ(fake::read_sizes(5), (std::vector<int32_t>{512, 512, 512}));
}

// fgetc sees only what the text read delivers: CRs are dropped and the Ctrl-Z ends the data, so
// "a\r\nb\r\x1ac" reads as "a\nb".
TEST_F(Fgetc, TextConventionsApplyBelowTheStream) {
  dosrt::FILE* fp = open_in("a\r\nb\r\x1a" "c");
  std::string got;
  for (int c = dosrt::fgetc(fp); c != -1; c = dosrt::fgetc(fp)) got += static_cast<char>(c);
  EXPECT_EQ(got, "a\nb");
}

// A read error sets the error flag, not EOF, and leaves level 0. From then on fgetc gives -1
// without asking the platform again.
TEST_F(Fgetc, AfterAReadErrorNoPlatformCallAgain) {
  dosrt::FILE* fp = open_in("abc");
  fake::fail_read(5, 30);
  EXPECT_EQ(dosrt::fgetc(fp), -1);
  EXPECT_TRUE(fp->flags & STREAM_ERROR);
  EXPECT_FALSE(fp->flags & STREAM_EOF);
  EXPECT_EQ(fp->level, 0);
  fake::forget_calls();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dosrt::fgetc(fp), -1);
  EXPECT_TRUE(fake::calls().empty()) << record();
}

// A read error adds the error flag and leaves an EOF flag that was set earlier in place.
TEST_F(Fgetc, ReadErrorKeepsTheEofIndicatorAsItWas) {
  dosrt::FILE* fp = open_in("");
  EXPECT_EQ(dosrt::fgetc(fp), -1);
  ASSERT_TRUE(fp->flags & STREAM_EOF);
  fake::fail_read(5, 30);
  EXPECT_EQ(dosrt::fgetc(fp), -1);
  EXPECT_TRUE(fp->flags & STREAM_EOF);
  EXPECT_TRUE(fp->flags & STREAM_ERROR);
}

TEST_F(Fgetc, NullStreamGivesEof) { EXPECT_EQ(dosrt::fgetc(nullptr), -1); }

// fgetc refuses a stream opened "w" and sets the error flag. The second half checks the same
// refusal once output is waiting, with no read on the handle.
TEST_F(Fgetc, WriteStreamRefusesReading) {
  dosrt::FILE* fp = dosrt::fopen("out.txt", "w");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(dosrt::fgetc(fp), -1);
  EXPECT_TRUE(fp->flags & STREAM_ERROR);

  fake::reset();
  dosrt::_setupio();
  fp = dosrt::fopen("out.txt", "w");
  EXPECT_EQ(dosrt::fputc('x', fp), 'x');
  fake::forget_calls();
  EXPECT_EQ(dosrt::fgetc(fp), -1) << "output waiting";
  EXPECT_TRUE(fp->flags & STREAM_ERROR);
  EXPECT_EQ(fake::count("read_handle"), 0);
}

// Before reading the terminal, the refill flushes terminal output that is waiting. The '?' on CON,
// slot 5, goes out before the read on handle 0, while the file stream's 'f' stays in its buffer.
TEST_F(Fgetc, TerminalRefillFlushesTerminalOutputFirst) {
  fake::add_device("CON");
  dosrt::FILE* con = dosrt::fopen("CON", "w");
  ASSERT_NE(con, nullptr);
  dosrt::FILE* file = dosrt::fopen("out.txt", "w");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(dosrt::fputc('?', con), '?');  // a prompt without a line end
  EXPECT_EQ(dosrt::fputc('f', file), 'f');
  fake::console_input("yes\n");
  fake::forget_calls();

  EXPECT_EQ(dosrt::fgetc(&_streams[0]), 'y');
  std::vector<std::string> ops;
  for (const fake::Call& c : fake::calls()) {
    // Only reads and writes count here, each with its handle, so the order of the flush and the
    // read can be compared.
    if (c.op == "write_handle" || c.op == "read_handle") ops.push_back(c.op + " " + std::to_string(c.handle));
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"write_handle 5", "read_handle 0"})) << record();
  EXPECT_EQ(fake::device_output("CON"), "?");
  EXPECT_EQ(fake::contents("out.txt"), "") << "a file stream is no terminal";
}

// Refilling a file stream flushes nothing, even with a prompt waiting on CON. The first fopen
// gives null because in.txt does not exist yet.
TEST_F(Fgetc, FileRefillDoesNotFlushTerminals) {
  fake::add_device("CON");
  dosrt::FILE* con = dosrt::fopen("CON", "w");
  dosrt::fputc('?', con);
  dosrt::FILE* fp = dosrt::fopen("in.txt", "r");
  EXPECT_EQ(fp, nullptr);
  fake::add_file("in.txt", "x");
  fp = dosrt::fopen("in.txt", "r");
  fake::forget_calls();
  EXPECT_EQ(dosrt::fgetc(fp), 'x');
  EXPECT_EQ(fake::count("write_handle"), 0) << record();
}

}  // namespace
