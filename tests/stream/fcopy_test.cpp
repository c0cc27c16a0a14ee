// _FCOPY against the loop it stands for,
//   for (c = fgetc(in); c != EOF; c = fgetc(in)) if (fputc(c, out) == EOF) break;
// Both run on the same world with the same faults; the whole sequence of
// platform calls (calls, handles, counts, bytes, results), the result and
// both stream records afterwards must be the same.
#include "fake/fake_test.h"
#include "text/versions.h"

#include <functional>
#include <sstream>

namespace {

using dosrt::FILE;
using dosrt::_FCOPY;
using dosrt::_streams;
using dosrt::fclose;
using dosrt::fgetc;
using dosrt::fopen;
using dosrt::fputc;
using dosrt::setvbuf;
using dosrt::_setupio;

struct Outcome {
  std::vector<std::string> calls;  // each call with the bytes it moved
  int16_t result = 0;
  std::string output;
  FILE in_record{};
  FILE out_record{};
  ptrdiff_t in_offset = 0;  // curp - buffer
  ptrdiff_t out_offset = 0;
};

std::string shown(const fake::Call& c) {
  std::ostringstream s;
  s << c << " [" << c.data << "]";
  return s.str();
}

struct Case {
  const char* what;
  std::string source;
  const char* destination;  // a file, or "PRN" for a device (line-buffered)
  std::function<void()> faults;  // set after both streams are open
};

// An edge-crossing source: CR LF pairs and lone LFs around the 128- and
// 512-byte edges, a lone CR, 0x00 and 0xFF, and a Ctrl-Z near the end.
std::string edgy_source() {
  std::string s;
  for (int line = 0; s.size() < 1700; ++line) {
    s += std::string(static_cast<size_t>(line * 37 % 150), static_cast<char>('a' + line % 26));
    s += line % 3 == 0 ? "\r\n" : "\n";
    if (line % 7 == 0) s += '\r';
    if (line % 11 == 0) s += std::string("\x00\xff", 2);
  }
  return s + "tail\x1a" + "never copied\n";
}

Outcome run(const Case& c, bool plain) {
  fake::reset();
  fake::add_file("in.txt", c.source);
  if (std::string(c.destination) == "PRN") fake::add_device("PRN");
  _setupio();
  FILE* in = fopen("in.txt", "r");
  FILE* out = fopen(c.destination, "w");
  EXPECT_NE(in, nullptr);
  EXPECT_NE(out, nullptr);
  if (c.faults) c.faults();
  fake::forget_calls();

  Outcome r;
  if (plain) {
    for (int16_t ch = fgetc(in); ch != EOF; ch = fgetc(in)) {
      if (fputc(ch, out) == EOF) {
        r.result = EOF;
        break;
      }
    }
  } else {
    r.result = _FCOPY(in, out);
  }
  for (const fake::Call& call : fake::calls()) r.calls.push_back(shown(call));
  r.in_record = *in;
  r.out_record = *out;
  r.in_offset = in->curp - in->buffer;
  r.out_offset = out->curp - out->buffer;
  fclose(out);
  r.output = std::string(c.destination) == "PRN" ? fake::device_output("PRN") : fake::contents(c.destination);
  return r;
}

class Fcopy : public versions::Each<FakeTest> {};

INSTANTIATE_FOR_EACH_VERSION(Fcopy);

TEST_P(Fcopy, MakesTheCallsOfTheByteWiseLoop) {
  const std::string edgy = edgy_source();
  const Case cases[] = {
      {"edges, CR LF pairs, Ctrl-Z", edgy, "out.txt", nullptr},
      {"empty source", "", "out.txt", nullptr},
      {"exactly one buffer", std::string(512, 'x'), "out.txt", nullptr},
      {"one byte past a buffer", std::string(513, 'x'), "out.txt", nullptr},
      {"raw reads cut short", edgy, "out.txt", [] { fake::read_limit(5, 100); }},
      {"raw reads of odd sizes", edgy, "out.txt", [] { fake::read_chunks(5, {1, 3, 511, 128, 2, 7}); }},
      {"read error on the third refill", edgy, "out.txt", [] { fake::fail_read(5, 30, 3); }},
      {"disk full inside a piece", edgy, "out.txt", [] { fake::limit_size("out.txt", 700); }},
      {"disk full at a buffer edge", edgy, "out.txt", [] { fake::limit_size("out.txt", 512); }},
      {"write error in the second flush", edgy, "out.txt", [] { fake::fail_write(6, 29, 5); }},
      {"device destination, line by line", edgy, "PRN", nullptr},
      {"device destination that fails", edgy, "PRN", [] { fake::fail_write(6, 29, 3); }},
      {"unbuffered destination", edgy, "out.txt",
       [] { ASSERT_EQ(setvbuf(&_streams[6], nullptr, dosrt::BUFFER_NONE, 0), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome want = run(c, true);
    Outcome got = run(c, false);
    EXPECT_EQ(got.calls, want.calls);
    EXPECT_EQ(got.result, want.result);
    EXPECT_EQ(got.output, want.output);
    for (auto [g, w, name] : {std::tuple{&got.in_record, &want.in_record, "in"},
                              std::tuple{&got.out_record, &want.out_record, "out"}}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(g->level, w->level);
      EXPECT_EQ(g->flags, w->flags);
      EXPECT_EQ(g->bsize, w->bsize);
    }
    EXPECT_EQ(got.in_offset, want.in_offset);
    EXPECT_EQ(got.out_offset, want.out_offset);
  }
}

// The run taken at once stops where either fast path would stop: never
// past the bytes the source buffer holds, never into the destination's
// last slot, which fputc leaves for its slow half.
TEST_P(Fcopy, RunsStopAtTheFastPathsEdges) {
  fake::add_file("in.txt", std::string(2000, 'r'));
  _setupio();
  FILE* in = fopen("in.txt", "r");
  FILE* out = fopen("out.txt", "w");
  ASSERT_EQ(fputc('a', out), 'a');  // out mid-buffer
  ASSERT_EQ(fgetc(in), 'r');        // in mid-buffer
  fake::forget_calls();
  EXPECT_EQ(_FCOPY(in, out), 0);
  fclose(out);
  EXPECT_EQ(fake::contents("out.txt"), "a" + std::string(1999, 'r'));
  EXPECT_EQ(fake::write_sizes(6), (std::vector<int32_t>{128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
                                                         128, 128, 128, 128, 80}))
      << record();
}

}  // namespace
