// __read: the text read (src/handle/read_text.cpp), once for each version
// of the text steps the build has.
#include "fake/fake_test.h"
#include "text/versions.h"

#include <random>

namespace {

using namespace dosrt;

constexpr char CR = '\r';
constexpr char CTRL_Z = '\x1a';

class ReadText : public versions::Each<FakeTest> {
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
    std::string buffer(length, '\xEE');
    int16_t n = dosrt::__read(fd, buffer.data(), length);
    last = n;
    return n > 0 ? buffer.substr(0, static_cast<size_t>(n)) : std::string();
  }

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

INSTANTIATE_FOR_EACH_VERSION(ReadText);

// Small files read by one __read of 512 after another, the raw reads ending
// where `chunks` says: what each read gives, and, where the case says, the
// raw reads the first one asked for and the position after it.
struct Reads {
  const char* what;
  std::string_view file;
  std::vector<uint16_t> chunks;  // none: each raw read takes what it asks
  std::vector<std::string_view> gives;  // each read's bytes; "" is a read of 0
  std::vector<int32_t> first_raw_reads = {};  // none: not checked
  int64_t position_after_first = -1;         // -1: not checked
};

const Reads READS[] = {
    {.what = "the CRs of line ends are dropped",
     .file = "A\r\nB\r\n",
     .chunks = {},
     .gives = {"A\nB\n"},
     .first_raw_reads = {512}},
    {.what = "a lone CR and runs of them disappear", .file = "a\rb\r\r\r\rc", .chunks = {}, .gives = {"abc", ""}},
    // The raw read and the one-byte look-ahead, nothing more.
    {.what = "a CR at a raw read's edge followed by an LF gives the LF in the same call",
     .file = "AB\r\nCD",
     .chunks = {3},
     .gives = {"AB\n", "CD", ""},
     .first_raw_reads = {512, 1}},
    // The look-ahead took the second CR.
    {.what = "a CR at a raw read's edge followed by a CR: both disappear",
     .file = "AB\r\rCD",
     .chunks = {3},
     .gives = {"AB", "CD"},
     .position_after_first = 4},
    {.what = "a CR at a raw read's edge at the end of the file adds nothing",
     .file = "AB\r",
     .chunks = {3},
     .gives = {"AB", ""}},
    {.what = "a CR as the last byte of the file disappears", .file = "xyz\r", .chunks = {}, .gives = {"xyz", ""}},
    {.what = "a CR alone in a raw read followed by an LF gives the LF",
     .file = "\r\nX",
     .chunks = {1},
     .gives = {"\n", "X"}},
};

TEST_P(ReadText, SmallFilesGiveTheirBytesReadByRead) {
  for (const Reads& c : READS) {
    SCOPED_TRACE(c.what);
    fake::reset();
    int16_t fd = open_text(c.file);
    if (!c.chunks.empty()) fake::read_chunks(fd, c.chunks);
    for (size_t i = 0; i < c.gives.size(); ++i) {
      EXPECT_EQ(read_once(fd), c.gives[i]) << "read " << i + 1;
      if (c.gives[i].empty()) {
        EXPECT_EQ(last, 0) << "read " << i + 1;
      }
      if (i > 0) continue;
      if (!c.first_raw_reads.empty()) {
        EXPECT_EQ(fake::read_sizes(fd), c.first_raw_reads) << record();
      }
      if (c.position_after_first >= 0) {
        EXPECT_EQ(fake::position(fd), static_cast<uint32_t>(c.position_after_first));
      }
    }
  }
}

TEST_P(ReadText, CrAtRawReadEdgeFollowedByCtrlZEndsTheData) {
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

TEST_P(ReadText, NothingRetainedReadsAgainWithFullLength) {
  // Raw read "\r" at the edge, look-ahead "\r" dropped: nothing retained, so
  // the same call reads again asking for the whole length.
  int16_t fd = open_text("\r\rAB");
  fake::read_chunks(fd, {1});
  EXPECT_EQ(read_once(fd, 100), "AB");
  EXPECT_EQ(fake::read_sizes(fd), (std::vector<int32_t>{100, 1, 100})) << record();
}

TEST_P(ReadText, FailedLookAheadAddsNothing) {
  int16_t fd = open_text("A\r\nB");
  fake::read_chunks(fd, {2});
  fake::fail_read(fd, 30, 2);  // the look-ahead fails
  EXPECT_EQ(read_once(fd), "A");
  EXPECT_EQ(last, 1);
}

TEST_P(ReadText, ResultNeverExceedsTheLength) {
  int16_t fd = open_text("AB\r\nCD");
  std::string buffer(8, '#');
  EXPECT_EQ(dosrt::__read(fd, buffer.data(), 3), 3);
  EXPECT_EQ(buffer, "AB\n#####");
}

TEST_P(ReadText, CtrlZInTheMiddleStopsAndLeavesPositionOnIt) {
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

TEST_P(ReadText, LseekClearsTheMarkAndTheSameCtrlZStopsAgain) {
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

TEST_P(ReadText, FailedLseekClearsTheMarkToo) {
  int16_t fd = open_text("A\x1a");
  EXPECT_EQ(read_once(fd), "A");
  ASSERT_TRUE(_openfd[fd] & MODE_CTRLZ_SEEN);
  EXPECT_EQ(dosrt::lseek(fd, -100, 1), -1);
  EXPECT_FALSE(_openfd[fd] & MODE_CTRLZ_SEEN);
}

TEST_P(ReadText, TextWriteClearsTheMark) {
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

TEST_P(ReadText, CtrlZFirstGivesZero) {
  int16_t fd = open_text("\x1a" "abc");
  EXPECT_EQ(read_once(fd), "");
  EXPECT_EQ(last, 0);
  EXPECT_EQ(fake::position(fd), 0u);
  EXPECT_TRUE(_openfd[fd] & MODE_CTRLZ_SEEN);
}

TEST_P(ReadText, CrBeforeCtrlZ) {
  int16_t fd = open_text("A\r\x1a" "B");
  EXPECT_EQ(read_once(fd), "A");
  EXPECT_EQ(fake::position(fd), 2u);
}

TEST_P(ReadText, EmptyFileGivesZero) {
  int16_t fd = open_text("");
  EXPECT_EQ(read_once(fd), "");
  EXPECT_EQ(last, 0);
  EXPECT_FALSE(_openfd[fd] & MODE_CTRLZ_SEEN);
}

TEST_P(ReadText, FileOfCarriageReturnsOnlyGivesZeroEveryTime) {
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

TEST_P(ReadText, BinaryHandleDeliversEverythingUnchanged) {
  const std::string file = "A\r\n\x1a" "B\r";
  int16_t fd = open_text(file, MODE_BINARY);
  EXPECT_EQ(_openfd[fd] & MODE_TEXT, 0);
  EXPECT_EQ(read_once(fd), file);
  EXPECT_FALSE(_openfd[fd] & MODE_CTRLZ_SEEN);
  EXPECT_EQ(fake::count("seek_handle"), 0);
  EXPECT_EQ(read_once(fd), "");
}

TEST_P(ReadText, LengthZeroAnd65535MakeNoCall) {
  int16_t fd = open_text("abc");
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(dosrt::__read(fd, buffer, 0), 0);
  EXPECT_EQ(dosrt::__read(fd, buffer, 65535), 0);
  EXPECT_TRUE(fake::calls().empty()) << record();
  EXPECT_EQ(buffer[0], '#');
}

TEST_P(ReadText, HandleOutOfTableIsRefused) {
  char buffer[4];
  EXPECT_EQ(dosrt::__read(20, buffer, 4), -1);
  EXPECT_EQ(errno_, 6);
  EXPECT_EQ(_doserrno, 6);
  errno_ = 0;
  EXPECT_EQ(dosrt::__read(-1, buffer, 4), -1);
  EXPECT_EQ(errno_, 6);
  EXPECT_TRUE(fake::calls().empty());
}

TEST_P(ReadText, PlatformErrorGivesMinusOne) {
  int16_t fd = open_text("abc");
  fake::fail_read(fd, 30);
  char buffer[8];
  EXPECT_EQ(dosrt::__read(fd, buffer, 8), -1);
  EXPECT_EQ(_doserrno, 30);
  EXPECT_EQ(errno_, -1);
}

TEST_P(ReadText, WriteOnlyHandleRefusesReading) {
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
TEST_P(ReadText, AnyRawReadBoundariesGiveTheModel) {
  std::mt19937 rng(1234);
  const char alphabet[] = {'a', 'b', '\r', '\r', '\n', '\x00', '\xff'};
  for (int round = 0; round < 60; ++round) {
    fake::reset();
    std::string file;
    size_t n = rng() % 1500;
    for (size_t i = 0; i < n; ++i) file += alphabet[rng() % sizeof alphabet];
    if (round % 3 == 0 && !file.empty()) file[rng() % file.size()] = CTRL_Z;
    fake::add_file("in.txt", file);
    int16_t fd = dosrt::open("in.txt", MODE_READ_ONLY | MODE_TEXT, 0);
    ASSERT_EQ(fd, 5);
    if (round % 2 == 0) {
      fake::read_limit(fd, static_cast<uint16_t>(1 + rng() % 9));
    } else {
      std::vector<uint16_t> chunks;
      for (int i = 0; i < 400; ++i) chunks.push_back(static_cast<uint16_t>(1 + rng() % 40));
      fake::read_chunks(fd, chunks);
    }
    uint16_t length = static_cast<uint16_t>(1 + rng() % 600);
    EXPECT_EQ(read_all(fd, length), text_model(file)) << "round " << round << " length " << length;
  }
}

// Word-wide scanning: a CR or Ctrl-Z at every place a word can hold it, in
// buffers at every alignment, among bytes that a wrong bit trick takes for
// one of them (the same with the top bit set, their neighbours, 0x00, 0xFF,
// 0x80 and 0x01 where borrows go wrong) and the LF that must stay.

// Alone, and mixed with a period that no word size divides.
const std::string_view READ_NEAR_MISSES[] = {
    "a", "\x8d", "\x9a", "\x0c", "\x0e", "\x19", "\x1b", "\n", std::string_view("\x00", 1), "\xff", "\x80", "\x01",
    std::string_view("\x8d\x0e\x1b\xff\x00\x9a\x01\x80\x0c\n\x19" "a\x7f", 13)};

std::string repeat(std::string_view filler, size_t n) {
  std::string out;
  while (out.size() < n) out += filler[out.size() % filler.size()];
  return out;
}

// What a text read of a whole file that one raw read of 512 delivers does.
struct Outcome {
  std::string bytes;
  std::vector<int32_t> reads;  // the lengths asked of the platform
  std::vector<int32_t> seeks;  // their distances
  uint32_t position;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "bytes";
  for (char c : o.bytes) out << ' ' << std::hex << static_cast<int>(static_cast<unsigned char>(c)) << std::dec;
  out << "; reads";
  for (int32_t r : o.reads) out << ' ' << r;
  out << "; seeks";
  for (int32_t s : o.seeks) out << ' ' << s;
  return out << "; position " << o.position;
}

// A byte at a time: the first Ctrl-Z sends the position back onto it; a CR
// at the end looks one byte ahead (and finds the end of the file); nothing
// left to deliver means one more raw read.
Outcome byte_model(std::string_view file) {
  Outcome o{text_model(file), {512}, {}, static_cast<uint32_t>(file.size())};
  size_t ctrl_z = file.find(CTRL_Z);
  if (ctrl_z != std::string_view::npos) {
    o.seeks.push_back(-static_cast<int32_t>(file.size() - ctrl_z));
    o.position = static_cast<uint32_t>(ctrl_z);
    return o;
  }
  if (file.back() == CR) o.reads.push_back(1);
  if (o.bytes.empty()) o.reads.push_back(512);
  return o;
}

// One __read of 512 into a buffer `misalign` bytes past a 16-byte boundary.
Outcome read_whole(std::string_view file, size_t misalign) {
  fake::reset();
  fake::add_file("in.txt", file);
  int16_t fd = dosrt::open("in.txt", MODE_READ_ONLY | MODE_TEXT, 0);
  fake::forget_calls();
  alignas(16) char area[512 + 16];
  int16_t n = dosrt::__read(fd, area + misalign, 512);
  Outcome o{std::string(area + misalign, n > 0 ? static_cast<size_t>(n) : 0), fake::read_sizes(fd), {},
            fake::position(fd)};
  for (const fake::Call& call : fake::calls("seek_handle")) o.seeks.push_back(call.arg);
  return o;
}

TEST_P(ReadText, CrOrCtrlZAtEveryOffsetAndAlignment) {
  for (char special : {CR, CTRL_Z}) {
    for (std::string_view filler : READ_NEAR_MISSES) {
      for (size_t n = 1; n <= 20; ++n) {
        for (size_t at = 0; at < n; ++at) {
          std::string file = repeat(filler, n);
          file[at] = special;
          for (size_t misalign = 0; misalign < 8; ++misalign) {
            EXPECT_EQ(read_whole(file, misalign), byte_model(file))
                << "special " << int{special} << " at " << at << " of " << n << ", misaligned by " << misalign;
            if (HasFailure()) return;
          }
        }
      }
    }
  }
}

// Only the first of two matters, and whatever the second does to the bits
// of the first must not move it.
TEST_P(ReadText, TwoOfCrAndCtrlZInOneWord) {
  const std::pair<char, char> pairs[] = {{CR, CR}, {CR, CTRL_Z}, {CTRL_Z, CR}, {CTRL_Z, CTRL_Z}};
  for (auto [first, second] : pairs) {
    for (size_t at = 0; at < 16; ++at) {
      for (size_t then = at + 1; then < 17; ++then) {
        std::string file = repeat(READ_NEAR_MISSES[12], 17);
        file[at] = first;
        file[then] = second;
        size_t misalign = (at + then) % 8;
        EXPECT_EQ(read_whole(file, misalign), byte_model(file))
            << int{first} << " at " << at << ", " << int{second} << " at " << then;
        if (HasFailure()) return;
      }
    }
  }
}

// Bytes move down over every dropped CR, by one CR or by many.
TEST_P(ReadText, CarriageReturnsEveryFewBytes) {
  for (size_t every = 1; every <= 18; ++every) {
    for (size_t misalign = 0; misalign < 8; ++misalign) {
      std::string file = repeat(READ_NEAR_MISSES[12], 300);
      for (size_t i = every - 1; i < file.size(); i += every) file[i] = CR;
      EXPECT_EQ(read_whole(file, misalign), byte_model(file)) << "a CR every " << every;
      file[299 - every] = CTRL_Z;
      EXPECT_EQ(read_whole(file, misalign), byte_model(file)) << "a CR every " << every << ", then a Ctrl-Z";
      if (HasFailure()) return;
    }
  }
}

// A raw read that ends on the CR of a CR LF, wherever that falls in a word.
TEST_P(ReadText, CrLfSplitByTheRawReadAtEveryOffset) {
  for (size_t at = 0; at < 40; ++at) {
    fake::reset();
    std::string file = repeat(READ_NEAR_MISSES[12], 48);
    file.replace(at, 2, "\r\n");
    fake::add_file("in.txt", file);
    int16_t fd = dosrt::open("in.txt", MODE_READ_ONLY | MODE_TEXT, 0);
    fake::read_chunks(fd, {static_cast<uint16_t>(at + 1)});
    std::string first = read_once(fd);
    EXPECT_EQ(first, text_model(file.substr(0, at + 2))) << "CR at " << at;
    EXPECT_EQ(fake::read_sizes(fd), (std::vector<int32_t>{512, 1})) << "CR at " << at << "\n" << record();
    EXPECT_EQ(first + read_all(fd), text_model(file)) << "CR at " << at;
    if (HasFailure()) return;
  }
}

}  // namespace

// Where the provider shows what it has read ahead, CRs are dropped on the
// way from there to the caller's buffer: the same bytes, raw reads, seeks
// and position as when the bytes are read into the buffer and dropped there.
TEST_P(ReadText, BytesShownByTheProviderReadAsBytesReadIntoTheBuffer) {
  struct Run {
    std::string bytes;
    std::vector<int32_t> reads, seeks;
    uint32_t position;
    bool operator==(const Run&) const = default;
  };
  auto run = [](const std::string& file, const std::vector<uint16_t>& lengths, size_t misalign, bool shown) {
    fake::reset();
    fake::offer_view(shown);
    fake::add_file("in.txt", file);
    int16_t fd = dosrt::open("in.txt", MODE_READ_ONLY | MODE_TEXT, 0);
    fake::forget_calls();
    Run r;
    alignas(16) char area[600 + 16];
    for (uint16_t length : lengths) {
      int16_t n = dosrt::__read(fd, area + misalign, length);
      if (n <= 0) break;
      r.bytes.append(area + misalign, static_cast<size_t>(n));
    }
    r.reads = fake::read_sizes(fd);
    for (const fake::Call& call : fake::calls("seek_handle")) r.seeks.push_back(call.arg);
    r.position = fake::position(fd);
    return r;
  };
  std::mt19937 rng(99);
  const char alphabet[] = {'a', 'b', 'c', 'd', '\n', '\r', '\r', '\x8d', '\x00'};
  for (int round = 0; round < 300; ++round) {
    std::string file;
    size_t n = rng() % 3000;
    // Some files are prose, some are thick with CRs.
    size_t every = round % 2 == 0 ? 40 : 3;
    for (size_t i = 0; i < n; ++i) file += rng() % every == 0 ? alphabet[4 + rng() % 5] : alphabet[rng() % 4];
    if (round % 5 == 0 && !file.empty()) file[rng() % file.size()] = CTRL_Z;
    std::vector<uint16_t> lengths;
    for (int i = 0; i < 200; ++i) lengths.push_back(round % 3 == 0 ? 512 : static_cast<uint16_t>(1 + rng() % 600));
    size_t misalign = rng() % 16;
    Run shown = run(file, lengths, misalign, true);
    EXPECT_EQ(shown.bytes, text_model(file)) << "round " << round;
    EXPECT_TRUE(shown == run(file, lengths, misalign, false)) << "round " << round;
    if (HasFailure()) return;
  }
}

// A source that has nothing more yet after a CR (a FIFO, a serial line
// between its bursts): the read gives what it has at once, without the
// one-byte look past the CR that would wait, and the reads that follow give
// the same bytes as when the look is made.
TEST_P(ReadText, ASourceThatPausesAfterACrGivesWhatItHasFirst) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<uint16_t> chunks;  // the raw reads' sizes; each ends where the source pauses
    std::vector<std::string> reads;  // what each __read gives while it pauses
  };
  const Case cases[] = {
      {"CR LF split by the pause", "AB\r\nCD", {3}, {"AB", "\nCD"}},
      {"a CR alone ends each burst", "50%\r75%\r100%\r\n", {4, 4}, {"50%", "75%", "100%\n"}},
      {"CR CR across the pause", "AB\r\rCD", {3}, {"AB", "CD"}},
      {"Ctrl-Z after the pause", "AB\r\x1aXYZ", {3}, {"AB", ""}},
      // Nothing to give: the look waits, as it must, and drops the CR LF's CR.
      {"only a CR before the pause", "\r\nX", {1}, {"\n", "X"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    int16_t fd = open_text(c.file);
    fake::read_chunks(fd, c.chunks);
    fake::pauses(fd, true);
    std::string all;
    for (const std::string& want : c.reads) {
      std::string got = read_once(fd);
      EXPECT_EQ(got, want) << record();
      all += got;
    }
    EXPECT_EQ(all + read_all(fd), text_model(c.file));
  }
}
