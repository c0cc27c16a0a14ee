// __read: the text read (src/stream/read_text.cpp).
#include "fake/fake_test.h"

#include <random>

namespace {

using namespace dosrt;

constexpr char CR = '\r';
constexpr char CTRL_Z = '\x1a';

class ReadText : public FakeTest {
 protected:
  // Opens `bytes` as a text file for reading; the first free handle is 5.
  int16_t open_text(std::string_view bytes, uint16_t translation = MODE_TEXT) {
    fake::add_file("in.txt", bytes);
    int16_t fd = dosrt::open("in.txt", MODE_READ_ONLY | translation, 0);
    EXPECT_EQ(fd, 5);
    fake::forget_calls();
    return fd;
  }

  // One __read of `length`; the bytes it placed.
  std::string read_once(int16_t fd, uint16_t length = 512) {
    // The buffer is prefilled with a marker byte, and only the first n bytes, those __read placed,
    // are returned.
    std::string buffer(length, '\xEE');
    int16_t n = dosrt::__read(fd, buffer.data(), length);
    // last keeps the raw result (-1, 0 or a count) for the tests and read_all to check.
    last = n;
    return n > 0 ? buffer.substr(0, static_cast<size_t>(n)) : std::string();
  }

  // Calls read_once until it gives 0 or -1 and joins the parts. The cap of 100000 calls bounds a
  // read that keeps giving positive results.
  std::string read_all(int16_t fd, uint16_t length = 512) {
    std::string all;
    for (int i = 0; i < 100000; ++i) {
      std::string part = read_once(fd, length);
      if (last <= 0) break;
      all += part;
    }
    return all;
  }

  int16_t last = 0;
};

// What a text handle delivers of a file: up to the first Ctrl-Z, no CR.
std::string text_model(std::string_view file) {
  std::string out;
  for (char c : file) {
    if (c == CTRL_Z) break;
    if (c != CR) out += c;
  }
  return out;
}

// One raw read of 512 gets all six bytes. The two CRs are dropped in place, which leaves 4.
TEST_F(ReadText, DropsCarriageReturnsOfLineEnds) {
  int16_t fd = open_text("A\r\nB\r\n");
  EXPECT_EQ(read_once(fd), "A\nB\n");
  EXPECT_EQ(last, 4);
  EXPECT_EQ(fake::read_sizes(fd), (std::vector<int32_t>{512})) << record();
}

// CRs that are not followed by LF vanish too, as do runs of them.
TEST_F(ReadText, LoneCarriageReturnAndRunsOfThemDisappear) {
  int16_t fd = open_text("a\rb\r\r\r\rc");
  EXPECT_EQ(read_all(fd), "abc");
}

// When a raw read ends on a CR, __read reads one more byte to decide. Here an LF follows, so the
// call gives "AB\n" from the read of 512, which got 3 bytes, and a look-ahead of 1.
TEST_F(ReadText, CrAtRawReadEdgeFollowedByLfYieldsLfInSameCall) {
  int16_t fd = open_text("AB\r\nCD");
  fake::read_chunks(fd, {3});  // the raw read ends on the CR
  EXPECT_EQ(read_once(fd), "AB\n");
  // The raw read and the one-byte look-ahead, nothing more.
  EXPECT_EQ(fake::read_sizes(fd), (std::vector<int32_t>{512, 1})) << record();
  EXPECT_EQ(read_once(fd), "CD");
  EXPECT_EQ(read_once(fd), "");
  EXPECT_EQ(last, 0);
}

// The look-ahead byte is a second CR, so both go. The position moves to 4 and the next read starts
// at 'C'.
TEST_F(ReadText, CrAtRawReadEdgeFollowedByCrBothDisappear) {
  int16_t fd = open_text("AB\r\rCD");
  fake::read_chunks(fd, {3});
  EXPECT_EQ(read_once(fd), "AB");
  EXPECT_EQ(fake::position(fd), 4u);  // the look-ahead took the second CR
  EXPECT_EQ(read_once(fd), "CD");
}

// A look-ahead that finds Ctrl-Z ends the data, and the CR is dropped. The handle moves back one
// byte from the current position (seek -1, origin 1) to rest on the Ctrl-Z at 3, and
// MODE_CTRLZ_SEEN is set. The next read then gives 0 with no platform call.
TEST_F(ReadText, CrAtRawReadEdgeFollowedByCtrlZEndsTheData) {
  int16_t fd = open_text("AB\r\x1aXYZ");
  fake::read_chunks(fd, {3});
  EXPECT_EQ(read_once(fd), "AB");
  EXPECT_EQ(last, 2);
  EXPECT_EQ(fake::position(fd), 3u) << "the position rests on the Ctrl-Z\n" << record();
  EXPECT_TRUE(_openfd[fd] & MODE_CTRLZ_SEEN);
  // Move back by exactly 1, from the current position.
  auto seeks = fake::calls("seek_handle");
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_EQ(seeks[0].arg, -1);
  EXPECT_EQ(seeks[0].arg2, 1);

  fake::forget_calls();
  EXPECT_EQ(read_once(fd), "");
  EXPECT_EQ(last, 0);
  EXPECT_TRUE(fake::calls().empty()) << record();
}

// A CR as the last byte, at the raw read's edge, brings a look-ahead that finds the end. The call
// gives just "AB", and the next gives 0.
TEST_F(ReadText, CrAtRawReadEdgeAtEndOfFileAddsNothing) {
  int16_t fd = open_text("AB\r");
  fake::read_chunks(fd, {3});
  EXPECT_EQ(read_once(fd), "AB");
  EXPECT_EQ(last, 2);
  EXPECT_EQ(read_once(fd), "");
  EXPECT_EQ(last, 0);
}

TEST_F(ReadText, CrAsLastByteOfFileDisappears) {
  int16_t fd = open_text("xyz\r");
  EXPECT_EQ(read_once(fd), "xyz");
  EXPECT_EQ(read_once(fd), "");
  EXPECT_EQ(last, 0);
}

// The raw read of 1 is a lone CR. The look-ahead brings the LF, so the call gives "\n".
TEST_F(ReadText, CrAloneInRawReadFollowedByLfGivesTheLf) {
  int16_t fd = open_text("\r\nX");
  fake::read_chunks(fd, {1});
  EXPECT_EQ(read_once(fd), "\n");
  EXPECT_EQ(read_once(fd), "X");
}

TEST_F(ReadText, NothingRetainedReadsAgainWithFullLength) {
  // Raw read "\r" at the edge, look-ahead "\r" dropped: nothing retained, so
  // the same call reads again asking for the whole length.
  int16_t fd = open_text("\r\rAB");
  fake::read_chunks(fd, {1});
  EXPECT_EQ(read_once(fd, 100), "AB");
  // The reads asked for 100 (got the CR), then 1 (the look-ahead CR), then 100 again (got "AB").
  EXPECT_EQ(fake::read_sizes(fd), (std::vector<int32_t>{100, 1, 100})) << record();
}

// The raw read "A\r" ends on a CR, and the look-ahead read then fails. The call still gives "A",
// with the CR dropped.
TEST_F(ReadText, FailedLookAheadAddsNothing) {
  int16_t fd = open_text("A\r\nB");
  fake::read_chunks(fd, {2});
  fake::fail_read(fd, 30, 2);  // the look-ahead fails
  EXPECT_EQ(read_once(fd), "A");
  EXPECT_EQ(last, 1);
}

// Asked for 3, the call places "AB\n" and never writes past the length, so the rest of the buffer
// keeps its '#'.
TEST_F(ReadText, ResultNeverExceedsTheLength) {
  int16_t fd = open_text("AB\r\nCD");
  std::string buffer(8, '#');
  EXPECT_EQ(dosrt::__read(fd, buffer.data(), 3), 3);
  EXPECT_EQ(buffer, "AB\n#####");
}

// The Ctrl-Z sits at offset 5, and the data stops there. The handle seeks back over the Ctrl-Z and
// the 5 bytes read after it, -6 from the current position, so it rests at 5.
TEST_F(ReadText, CtrlZInTheMiddleStopsAndLeavesPositionOnIt) {
  int16_t fd = open_text("Hello\x1aWorld");
  EXPECT_EQ(read_once(fd), "Hello");
  EXPECT_EQ(fake::position(fd), 5u);
  EXPECT_TRUE(_openfd[fd] & MODE_CTRLZ_SEEN);
  auto seeks = fake::calls("seek_handle");
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_EQ(seeks[0].arg, -6);  // Ctrl-Z and the 5 bytes after it
  EXPECT_EQ(seeks[0].arg2, 1);

  // Later reads give 0 without a platform call, as long as the mark stands.
  fake::forget_calls();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(read_once(fd), "");
    EXPECT_EQ(last, 0);
  }
  EXPECT_TRUE(fake::calls().empty()) << record();
}

// lseek clears MODE_CTRLZ_SEEN even when the position stays at 5. The next read asks the handle
// again, meets the same Ctrl-Z, gives 0 and sets the mark. A seek to 6 jumps past it to "World".
TEST_F(ReadText, LseekClearsTheMarkAndTheSameCtrlZStopsAgain) {
  int16_t fd = open_text("Hello\x1aWorld");
  EXPECT_EQ(read_once(fd), "Hello");
  EXPECT_EQ(dosrt::lseek(fd, 0, 1), 5);
  EXPECT_FALSE(_openfd[fd] & MODE_CTRLZ_SEEN);
  fake::forget_calls();
  EXPECT_EQ(read_once(fd), "");
  EXPECT_EQ(last, 0);
  EXPECT_EQ(fake::count("read_handle"), 1) << "reading resumed\n" << record();
  EXPECT_TRUE(_openfd[fd] & MODE_CTRLZ_SEEN);
  EXPECT_EQ(fake::position(fd), 5u);

  EXPECT_EQ(dosrt::lseek(fd, 6, 0), 6);
  EXPECT_EQ(read_once(fd), "World");
}

// An lseek to a position before the start fails, and it still clears the mark.
TEST_F(ReadText, FailedLseekClearsTheMarkToo) {
  int16_t fd = open_text("A\x1a");
  EXPECT_EQ(read_once(fd), "A");
  ASSERT_TRUE(_openfd[fd] & MODE_CTRLZ_SEEN);
  EXPECT_EQ(dosrt::lseek(fd, -100, 1), -1);
  EXPECT_FALSE(_openfd[fd] & MODE_CTRLZ_SEEN);
}

// A text write clears the mark. "X" goes at position 2, over the Ctrl-Z, and the next read
// continues with "cd".
TEST_F(ReadText, TextWriteClearsTheMark) {
  fake::add_file("rw.txt", "ab\x1a" "cd");
  int16_t fd = dosrt::open("rw.txt", MODE_READ_WRITE | MODE_TEXT, 0);
  ASSERT_EQ(fd, 5);
  EXPECT_EQ(read_once(fd), "ab");
  ASSERT_TRUE(_openfd[fd] & MODE_CTRLZ_SEEN);
  EXPECT_EQ(dosrt::__write(fd, "X", 1), 1);  // goes over the Ctrl-Z
  EXPECT_FALSE(_openfd[fd] & MODE_CTRLZ_SEEN);
  EXPECT_EQ(fake::contents("rw.txt"), "abXcd");
  EXPECT_EQ(read_once(fd), "cd");
}

// A Ctrl-Z as the first byte gives 0 and leaves the position at 0, on the Ctrl-Z.
TEST_F(ReadText, CtrlZFirstGivesZero) {
  int16_t fd = open_text("\x1a" "abc");
  EXPECT_EQ(read_once(fd), "");
  EXPECT_EQ(last, 0);
  EXPECT_EQ(fake::position(fd), 0u);
  EXPECT_TRUE(_openfd[fd] & MODE_CTRLZ_SEEN);
}

// The CR before the Ctrl-Z is dropped, and the position rests on the Ctrl-Z at 2.
TEST_F(ReadText, CrBeforeCtrlZ) {
  int16_t fd = open_text("A\r\x1a" "B");
  EXPECT_EQ(read_once(fd), "A");
  EXPECT_EQ(fake::position(fd), 2u);
}

// An empty file gives 0 and sets no mark.
TEST_F(ReadText, EmptyFileGivesZero) {
  int16_t fd = open_text("");
  EXPECT_EQ(read_once(fd), "");
  EXPECT_EQ(last, 0);
  EXPECT_FALSE(_openfd[fd] & MODE_CTRLZ_SEEN);
}

// A file of CRs only retains nothing, so each call gives 0. The same holds when read_limit lets
// the handle return one CR per read.
TEST_F(ReadText, FileOfCarriageReturnsOnlyGivesZeroEveryTime) {
  int16_t fd = open_text(std::string(700, CR));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(read_once(fd), "");
    EXPECT_EQ(last, 0);
  }
  fake::add_file("crs.txt", std::string(5, CR));
  int16_t fd2 = dosrt::open("crs.txt", MODE_READ_ONLY | MODE_TEXT, 0);
  fake::read_limit(fd2, 1);
  EXPECT_EQ(read_once(fd2), "");
  EXPECT_EQ(last, 0);
  EXPECT_EQ(read_once(fd2), "");
  EXPECT_EQ(last, 0);
}

// With MODE_BINARY the bytes come through unchanged, CR and Ctrl-Z included. No mark is set, no
// seek is made, and the next read gives 0.
TEST_F(ReadText, BinaryHandleDeliversEverythingUnchanged) {
  const std::string file = "A\r\n\x1a" "B\r";
  int16_t fd = open_text(file, MODE_BINARY);
  EXPECT_EQ(_openfd[fd] & MODE_TEXT, 0);
  EXPECT_EQ(read_once(fd), file);
  EXPECT_FALSE(_openfd[fd] & MODE_CTRLZ_SEEN);
  EXPECT_EQ(fake::count("seek_handle"), 0);
  EXPECT_EQ(read_once(fd), "");
}

// Length 0 and length 65535 both give 0 at once, with no call and the buffer untouched.
TEST_F(ReadText, LengthZeroAnd65535MakeNoCall) {
  int16_t fd = open_text("abc");
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(dosrt::__read(fd, buffer, 0), 0);
  EXPECT_EQ(dosrt::__read(fd, buffer, 65535), 0);
  EXPECT_TRUE(fake::calls().empty()) << record();
  EXPECT_EQ(buffer[0], '#');
}

// Handles 20 and -1 lie outside the table. Each gives -1 with errno_ and _doserrno 6, and no call
// is made.
TEST_F(ReadText, HandleOutOfTableIsRefused) {
  char buffer[4];
  EXPECT_EQ(dosrt::__read(20, buffer, 4), -1);
  EXPECT_EQ(errno_, 6);
  EXPECT_EQ(_doserrno, 6);
  errno_ = 0;
  EXPECT_EQ(dosrt::__read(-1, buffer, 4), -1);
  EXPECT_EQ(errno_, 6);
  EXPECT_TRUE(fake::calls().empty());
}

// A platform failure gives -1, with _doserrno set to the platform code 30 and errno_ set to -1.
TEST_F(ReadText, PlatformErrorGivesMinusOne) {
  int16_t fd = open_text("abc");
  fake::fail_read(fd, 30);
  char buffer[8];
  EXPECT_EQ(dosrt::__read(fd, buffer, 8), -1);
  EXPECT_EQ(_doserrno, 30);
  EXPECT_EQ(errno_, -1);
}

// A write-only handle is refused before any read, with errno_ and _doserrno 5.
TEST_F(ReadText, WriteOnlyHandleRefusesReading) {
  int16_t fd = dosrt::open("new.txt", MODE_WRITE_ONLY | MODE_CREATE | MODE_TEXT, PERMIT_WRITE);
  ASSERT_EQ(fd, 5);
  fake::forget_calls();
  char buffer[8];
  EXPECT_EQ(dosrt::__read(fd, buffer, 8), -1);
  EXPECT_EQ(errno_, 5);
  EXPECT_EQ(_doserrno, 5);
  EXPECT_EQ(fake::count("read_handle"), 0);
}

// Wherever the raw reads end, a text handle delivers the model's bytes.
TEST_F(ReadText, AnyRawReadBoundariesGiveTheModel) {
  // The fixed seed 1234 makes every run build the same 60 files and read patterns.
  std::mt19937 rng(1234);
  // CR appears twice among seven symbols, so about two draws in seven give a CR.
  const char alphabet[] = {'a', 'b', '\r', '\r', '\n', '\x00', '\xff'};
  for (int round = 0; round < 60; ++round) {
    fake::reset();
    std::string file;
    size_t n = rng() % 1500;
    for (size_t i = 0; i < n; ++i) file += alphabet[rng() % sizeof alphabet];
    // Every third round overwrites one random byte with a Ctrl-Z, so the model stops there.
    if (round % 3 == 0 && !file.empty()) file[rng() % file.size()] = CTRL_Z;
    fake::add_file("in.txt", file);
    int16_t fd = dosrt::open("in.txt", MODE_READ_ONLY | MODE_TEXT, 0);
    ASSERT_EQ(fd, 5);
    // Even rounds cap each raw read at 1 to 9 bytes. Odd rounds set 400 reads of 1 to 40 bytes
    // each.
    if (round % 2 == 0) {
      fake::read_limit(fd, static_cast<uint16_t>(1 + rng() % 9));
    } else {
      std::vector<uint16_t> chunks;
      for (int i = 0; i < 400; ++i) chunks.push_back(static_cast<uint16_t>(1 + rng() % 40));
      fake::read_chunks(fd, chunks);
    }
    // The __read length runs from 1 to 600, so it can be smaller or larger than the raw reads.
    uint16_t length = static_cast<uint16_t>(1 + rng() % 600);
    EXPECT_EQ(read_all(fd, length), text_model(file)) << "round " << round << " length " << length;
  }
}

}  // namespace
