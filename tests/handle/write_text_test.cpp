// __write: the text write (src/handle/write_text.cpp), once for each
// version of the text steps the build has, and the raw _write.
#include "fake/fake_test.h"
#include "text/versions.h"

#include <optional>

#include <random>

namespace {

using namespace dosrt;

class WriteText : public versions::Each<FakeTest> {
 protected:
  // Creates out.txt as the copy command's destination: handle 5.
  int16_t create_text(uint16_t translation = MODE_TEXT) {
    int16_t fd = dosrt::open("out.txt", MODE_WRITE_ONLY | MODE_CREATE | MODE_TRUNCATE | translation, PERMIT_WRITE);
    EXPECT_EQ(fd, 5);
    errno_ = _doserrno = 0;  // the probe of the missing file left 2
    fake::forget_calls();
    return fd;
  }

  int16_t write(int16_t fd, std::string_view bytes) {
    return dosrt::__write(fd, bytes.data(), static_cast<uint16_t>(bytes.size()));
  }
};

using Sizes = std::vector<int32_t>;

// The platform pieces a text write of `source` sends: LF staged as CR LF,
// written whenever 128 or more are staged, the rest at the end.
Sizes piece_model(std::string_view source) {
  Sizes pieces;
  int32_t staged = 0;
  for (char c : source) {
    staged += c == '\n' ? 2 : 1;
    if (staged >= 128) {
      pieces.push_back(staged);
      staged = 0;
    }
  }
  if (staged > 0) pieces.push_back(staged);
  return pieces;
}

std::string crlf_model(std::string_view source) {
  std::string out;
  for (char c : source) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

INSTANTIATE_FOR_EACH_VERSION(WriteText);

std::string line_feeds_as_written(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "\r\n";
  return out;
}

// One text write to a new file, on a disk with room for `room` bytes and a
// platform that fails the `fail_at`th write with `fail_code`, where the
// case says so: what it returns and, where the case says, what the file
// holds (or only its size), the pieces handed to the platform and the
// error numbers afterwards.
struct Write {
  const char* what;
  std::string source;
  std::optional<uint32_t> room = std::nullopt;
  uint16_t fail_code = 0;
  int fail_at = 1;
  int16_t result = 0;
  std::optional<std::string> file = std::nullopt;
  std::optional<size_t> file_size = std::nullopt;
  std::optional<Sizes> pieces = std::nullopt;
  std::optional<int16_t> error = std::nullopt;      // errno_
  std::optional<int16_t> dos_error = std::nullopt;  // _doserrno
};

const Write WRITES[] = {
    {.what = "an LF gets a CR", .source = "A\n", .result = 2, .file = "A\r\n", .pieces = Sizes{3}},
    {.what = "CR LF becomes CR CR LF", .source = "\r\n", .result = 2, .file = "\r\r\n"},
    {.what = "Ctrl-Z and other bytes are unchanged",
     .source = std::string("\x1a\x00\xff" "a", 4),
     .result = 4,
     .file = std::string("\x1a\x00\xff" "a", 4)},
    {.what = "an LF as the last byte ends with CR LF", .source = "abc\n", .result = 4, .file = "abc\r\n"},
    {.what = "an LF after 127 letters goes in one piece of 129",
     .source = std::string(127, 'x') + "\n",
     .result = 128,
     .file = std::string(127, 'x') + "\r\n",
     .pieces = Sizes{129}},
    {.what = "200 LFs go in pieces of 128, 128, 128 and 16",
     .source = std::string(200, '\n'),
     .result = 200,
     .file = line_feeds_as_written(200),
     .pieces = Sizes{128, 128, 128, 16}},
    // The second piece: 100 of its 128 bytes. No piece after the short
    // one, and a short write is no error.
    {.what = "a short write in the second piece gives a short count",
     .source = std::string(300, 'L'),
     .room = 228,
     .result = 228,
     .file = std::string(228, 'L'),
     .pieces = Sizes{128, 128},
     .error = 0},
    {.what = "nothing fits: 0", .source = std::string(300, 'L'), .room = 0, .result = 0, .pieces = Sizes{128}},
    {.what = "a short last piece", .source = "abcdefghij", .room = 4, .result = 4, .file = "abcd"},
    // 10 LFs stage 20 bytes; 5 stay out.
    {.what = "a short count subtracts staged bytes, not source bytes",
     .source = std::string(10, '\n'),
     .room = 15,
     .result = 5,
     .file_size = 15},
    {.what = "a platform error gives -1",
     .source = "abc\n",
     .fail_code = 29,
     .result = -1,
     .file = "",
     .error = -1,
     .dos_error = 29},
    {.what = "an error in the second piece keeps the first",
     .source = std::string(300, 'z'),
     .fail_code = 5,
     .fail_at = 2,
     .result = -1,
     .file = std::string(128, 'z'),
     .pieces = Sizes{128, 128},
     .error = 5},
};

TEST_P(WriteText, OneWriteToANewFile) {
  for (const Write& c : WRITES) {
    SCOPED_TRACE(c.what);
    fake::reset();
    int16_t fd = create_text();
    if (c.room) fake::limit_size("out.txt", *c.room);
    if (c.fail_code != 0) fake::fail_write(fd, c.fail_code, c.fail_at);
    EXPECT_EQ(write(fd, c.source), c.result);
    if (c.file) {
      EXPECT_EQ(fake::contents("out.txt"), *c.file);
    }
    if (c.file_size) {
      EXPECT_EQ(fake::contents("out.txt").size(), *c.file_size);
    }
    if (c.pieces) {
      EXPECT_EQ(fake::write_sizes(fd), *c.pieces) << record();
    }
    if (c.error) {
      EXPECT_EQ(errno_, *c.error);
    }
    if (c.dos_error) {
      EXPECT_EQ(_doserrno, *c.dos_error);
    }
  }
}

TEST_P(WriteText, AppendSeeksToTheEndBeforeEveryWrite) {
  fake::add_file("log.txt", "abc");
  int16_t fd = dosrt::open("log.txt", MODE_WRITE_ONLY | MODE_APPEND | MODE_TEXT, 0);
  ASSERT_EQ(fd, 5);
  fake::forget_calls();
  EXPECT_EQ(write(fd, "x\n"), 2);
  ASSERT_EQ(fake::calls().size(), 2u) << record();
  EXPECT_EQ(fake::calls()[0].op, "seek_handle");
  EXPECT_EQ(fake::calls()[0].arg, 0);
  EXPECT_EQ(fake::calls()[0].arg2, 2);
  EXPECT_EQ(fake::calls()[1].op, "write_handle");

  EXPECT_EQ(dosrt::lseek(fd, 0, 0), 0);
  EXPECT_EQ(write(fd, "y"), 1);
  EXPECT_EQ(fake::contents("log.txt"), "abcx\r\ny");
}

TEST_P(WriteText, AppendWithLengthZeroDoesNotSeek) {
  fake::add_file("log.txt", "abc");
  int16_t fd = dosrt::open("log.txt", MODE_WRITE_ONLY | MODE_APPEND | MODE_TEXT, 0);
  fake::forget_calls();
  EXPECT_EQ(dosrt::__write(fd, "x", 0), 0);
  EXPECT_EQ(dosrt::__write(fd, "x", 65535), 0);
  EXPECT_TRUE(fake::calls().empty()) << record();
}

TEST_P(WriteText, BinaryHandleWritesUnchangedInOnePiece) {
  int16_t fd = create_text(MODE_BINARY);
  std::string source(300, '\n');
  EXPECT_EQ(write(fd, source), 300);
  EXPECT_EQ(fake::write_sizes(fd), (Sizes{300}));
  EXPECT_EQ(fake::contents("out.txt"), source);
}

TEST_P(WriteText, ReadOnlyHandleRefusesWriting) {
  fake::add_file("in.txt", "abc");
  int16_t fd = dosrt::open("in.txt", MODE_READ_ONLY | MODE_TEXT, 0);
  fake::forget_calls();
  EXPECT_EQ(write(fd, "x"), -1);
  EXPECT_EQ(errno_, 5);
  EXPECT_EQ(_doserrno, 5);
  EXPECT_EQ(fake::count("write_handle"), 0);
  EXPECT_EQ(fake::contents("in.txt"), "abc");
}

TEST_P(WriteText, HandleOutOfTableIsRefused) {
  EXPECT_EQ(write(20, "x"), -1);
  EXPECT_EQ(errno_, 6);
  EXPECT_EQ(_doserrno, 6);
  EXPECT_TRUE(fake::calls().empty());
}

TEST_P(WriteText, LengthZeroAnd65535MakeNoCall) {
  int16_t fd = create_text();
  EXPECT_EQ(dosrt::__write(fd, "abc", 0), 0);
  EXPECT_EQ(dosrt::__write(fd, "abc", 65535), 0);
  EXPECT_TRUE(fake::calls().empty()) << record();
}

TEST_P(WriteText, RawWriteMarksTheEntryWritten) {
  fake::add_file("f.txt", "abc");
  int16_t fd = dosrt::open("f.txt", MODE_READ_WRITE | MODE_TEXT, 0);
  EXPECT_FALSE(_openfd[fd] & MODE_WRITTEN);
  EXPECT_EQ(dosrt::_write(fd, "Q", 1), 1);
  EXPECT_TRUE(_openfd[fd] & MODE_WRITTEN);
  EXPECT_EQ(fake::contents("f.txt"), "Qbc");
}

TEST_P(WriteText, RawWriteShortCountIsNoFailure) {
  int16_t fd = create_text();
  fake::limit_size("out.txt", 2);
  EXPECT_EQ(dosrt::_write(fd, "abcd", 4), 2);
  EXPECT_EQ(errno_, 0);
  EXPECT_TRUE(_openfd[fd] & MODE_WRITTEN);
}

TEST_P(WriteText, AnySourceGivesCrLfAndThePieceRule) {
  std::mt19937 rng(99);
  const char alphabet[] = {'a', '\n', '\n', '\r', '\x1a', '\x00', '\xff'};
  for (int round = 0; round < 40; ++round) {
    fake::reset();
    int16_t fd = create_text();
    std::string source;
    size_t n = 1 + rng() % 1200;
    for (size_t i = 0; i < n; ++i) source += alphabet[rng() % sizeof alphabet];
    EXPECT_EQ(write(fd, source), static_cast<int16_t>(n));
    EXPECT_EQ(fake::contents("out.txt"), crlf_model(source)) << "round " << round;
    EXPECT_EQ(fake::write_sizes(fd), piece_model(source)) << "round " << round;
  }
}

// Word-wide scanning: an LF at every place a word can hold it, in sources at
// every alignment, among bytes that a wrong bit trick takes for an LF (0x8A,
// its neighbours, 0x00, 0xFF, 0x80 and 0x01 where borrows go wrong) and the
// CR and Ctrl-Z that a text write leaves alone.

// Alone, and mixed with a period that no word size divides.
const std::string_view WRITE_NEAR_MISSES[] = {
    "a", "\x8a", "\x09", "\x0b", "\r", "\x1a", std::string_view("\x00", 1), "\xff", "\x80", "\x01",
    std::string_view("\x8a\x0b\xff\x00\x09\x01\x80\r\x1a" "a\x7f\x8b\x89", 13)};

std::string repeat(std::string_view filler, size_t n) {
  std::string out;
  while (out.size() < n) out += filler[out.size() % filler.size()];
  return out;
}

struct Outcome {
  int16_t result;
  std::string file;
  Sizes pieces;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "result " << o.result << "; pieces";
  for (int32_t p : o.pieces) out << ' ' << p;
  out << "; file";
  for (char c : o.file) out << ' ' << std::hex << static_cast<int>(static_cast<unsigned char>(c)) << std::dec;
  return out;
}

// One __write of `source` from `misalign` bytes past a 16-byte boundary, on
// a disk with room for `room` bytes.
Outcome write_whole(std::string_view source, size_t misalign, uint32_t room = 1u << 20, bool room_offered = false) {
  fake::reset();
  int16_t fd = dosrt::open("out.txt", MODE_WRITE_ONLY | MODE_CREATE | MODE_TRUNCATE | MODE_TEXT, PERMIT_WRITE);
  fake::limit_size("out.txt", room);
  fake::offer_room(room_offered);
  fake::forget_calls();
  alignas(16) char area[1024 + 16];
  source.copy(area + misalign, source.size());
  int16_t result = dosrt::__write(fd, area + misalign, static_cast<uint16_t>(source.size()));
  return {result, fake::contents("out.txt"), fake::write_sizes(fd)};
}

// A byte at a time: pieces as piece_model cuts them, up to the first that
// does not fit; then the source bytes taken less the staged bytes left out.
Outcome byte_model(std::string_view source, uint32_t room = 1u << 20) {
  Outcome o{static_cast<int16_t>(source.size()), {}, {}};
  std::string staged;
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\n') staged += '\r';
    staged += source[i];
    if (staged.size() < 128 && i + 1 < source.size()) continue;
    o.pieces.push_back(static_cast<int32_t>(staged.size()));
    size_t fits = std::min<size_t>(staged.size(), room - o.file.size());
    o.file += staged.substr(0, fits);
    if (fits < staged.size()) {
      o.result = static_cast<int16_t>(i + 1 - (staged.size() - fits));
      break;
    }
    staged.clear();
  }
  return o;
}

TEST_P(WriteText, LineFeedAtEveryOffsetAndAlignment) {
  for (std::string_view filler : WRITE_NEAR_MISSES) {
    for (size_t n = 1; n <= 20; ++n) {
      for (size_t at = 0; at <= n; ++at) {  // n: no line feed at all
        std::string source = repeat(filler, n);
        if (at < n) source[at] = '\n';
        for (size_t misalign = 0; misalign < 8; ++misalign) {
          EXPECT_EQ(write_whole(source, misalign), byte_model(source))
              << "LF at " << at << " of " << n << ", misaligned by " << misalign;
          if (HasFailure()) return;
        }
      }
    }
  }
}

// Only the first of two matters, and whatever the second does to the bits
// of the first must not move it.
TEST_P(WriteText, TwoLineFeedsInOneWord) {
  for (size_t at = 0; at < 16; ++at) {
    for (size_t then = at + 1; then < 17; ++then) {
      std::string source = repeat(WRITE_NEAR_MISSES[10], 17);
      source[at] = source[then] = '\n';
      EXPECT_EQ(write_whole(source, (at + then) % 8), byte_model(source)) << "LFs at " << at << " and " << then;
      if (HasFailure()) return;
    }
  }
}

// The pieces end where a byte at a time ends them, whatever the line feeds
// near the piece edges and the ends of the source.
TEST_P(WriteText, PiecesAroundEveryEdge) {
  for (size_t n : {120u, 127u, 128u, 129u, 135u, 136u, 137u, 255u, 256u, 257u, 263u, 264u, 265u, 600u}) {
    for (size_t at = 100; at <= 140 && at <= n; ++at) {
      std::string source = repeat(WRITE_NEAR_MISSES[10], n);
      if (at < n) source[at] = '\n';
      if (at + 128 < n) source[at + 128] = '\n';
      EXPECT_EQ(write_whole(source, at % 8), byte_model(source)) << "LF at " << at << " of " << n;
      if (HasFailure()) return;
    }
  }
  for (size_t every = 1; every <= 18; ++every) {
    for (size_t misalign = 0; misalign < 8; ++misalign) {
      std::string source = repeat(WRITE_NEAR_MISSES[10], 700);
      for (size_t i = every - 1; i < source.size(); i += every) source[i] = '\n';
      EXPECT_EQ(write_whole(source, misalign), byte_model(source)) << "an LF every " << every;
      if (HasFailure()) return;
    }
  }
}

// The count after a short piece: whatever the fill level, the source bytes
// taken are counted as a byte at a time counts them.
TEST_P(WriteText, ShortWriteAtEveryFillLevel) {
  std::string source = repeat(WRITE_NEAR_MISSES[10], 400);
  for (size_t i = 5; i < source.size(); i += 3 + i % 11) source[i] = '\n';
  for (uint32_t room = 0; room <= 460; ++room) {
    EXPECT_EQ(write_whole(source, room % 8, room), byte_model(source, room)) << "room for " << room;
    if (HasFailure()) return;
  }
}

// Where the provider offers a place to build each piece in (a gathered
// buffer's end), the pieces, counts and bytes are the ones built on the
// stack, full disks included; the fake scribbles over the place each time.
TEST_P(WriteText, PiecesBuiltInTheProvidersRoom) {
  std::mt19937 rng(7);
  const char alphabet[] = {'a', 'b', '\n', '\n', '\r', '\x1a', '\x8a'};
  for (int round = 0; round < 200; ++round) {
    std::string source;
    size_t n = 1 + rng() % 1000;
    for (size_t i = 0; i < n; ++i) source += alphabet[rng() % sizeof alphabet];
    uint32_t room = round % 4 == 0 ? static_cast<uint32_t>(rng() % 1200) : 1u << 20;
    EXPECT_EQ(write_whole(source, static_cast<size_t>(round % 8), room, true), byte_model(source, room))
        << "round " << round;
    if (HasFailure()) return;
  }
}

}  // namespace
