// The text steps (src/text/): the byte version held to a plain model of the
// translation, and every faster version the build has (words, and each
// block version, each case skipped where the processor cannot run it) held
// to the byte version itself, on the same buffers: the bytes kept or
// staged, and where each stops; each block version as text.h runs it too.
// No handle, no platform: plain buffers, each exactly as long as its bytes,
// so that a read past the end shows under AddressSanitizer.
#include "text/versions.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using dosrt::text::CR;
using dosrt::text::CTRL_Z;
using dosrt::text::LF;
namespace text = dosrt::text;

constexpr size_t PIECE = 128;

using versions::Version;

const Version BYTES{"bytes", text::bytes::drop_crs, text::bytes::stage_lfs, true};

// Every version but the reference: words, and each block version the
// build has, as text.h runs it (each case makes it the one text.h runs).
// A build without block steps has words or bytes there, here already.
std::vector<Version> faster() {
  std::vector<Version> all{{"words", text::words::drop_crs, text::words::stage_lfs, true}};
  for (Version v : versions::every()) {
    if (v.name == "words" || v.name == "bytes") continue;
    v.drop_crs = text::drop_crs;
    v.stage_lfs = text::stage_lfs;
    all.push_back(v);
  }
  return all;
}

// --- Dropping CRs.

struct Dropped {
  Bytes kept;
  size_t stop;  // where the step stopped, from the start
  bool operator==(const Dropped&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Dropped& d) {
  return out << d.kept.size() << " bytes kept, stopped at " << d.stop;
}

// In place, or `apart`: into a buffer of its own with just the room the
// source's bytes would take, which the sanitizer guards.
Dropped drop(const Version& version, const Bytes& in, bool apart = false) {
  Bytes buffer = in;
  Bytes other(in.size());
  uint8_t* const start = buffer.data();
  uint8_t* const into = apart ? other.data() : start;
  auto [from, to] = version.drop_crs(start, into, start + buffer.size());
  if (apart) {
    EXPECT_EQ(buffer, in) << version.name << ": the source changed";
  } else {
    EXPECT_LE(to, from) << version.name << ": the kept bytes ran ahead of the source";
  }
  return {Bytes(into, to), static_cast<size_t>(from - start)};
}

// The translation as its rule says: every CR out, up to the first Ctrl-Z,
// or up to a CR that is the last byte.
Dropped drop_model(const Bytes& in) {
  Dropped d{{}, in.size()};
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == CTRL_Z || (in[i] == CR && i + 1 == in.size())) {
      d.stop = i;
      break;
    }
    if (in[i] != CR) d.kept.push_back(in[i]);
  }
  return d;
}

// --- Staging LFs.

struct Staged {
  Bytes piece;   // what was staged
  size_t taken;  // source bytes taken
  bool operator==(const Staged&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Staged& s) {
  return out << s.piece.size() << " bytes staged from " << s.taken;
}

// One call into a piece that already holds `held` bytes, from `skip` bytes
// into the source.
Staged stage(const Version& version, const Bytes& source, size_t skip, size_t held) {
  Bytes in = source;
  std::vector<uint8_t> piece(PIECE + text::SLACK);
  uint8_t* const begin = piece.data() + held;
  auto [from, to] = version.stage_lfs(in.data(), in.data() + skip, in.data() + in.size(), begin, piece.data() + PIECE);
  return {Bytes(begin, to), static_cast<size_t>(from - in.data()) - skip};
}

// A byte at a time, up to the byte that brings the piece to 128 or 129.
Staged stage_model(const Bytes& source, size_t skip, size_t held) {
  Staged s{{}, 0};
  for (size_t i = skip; i < source.size() && held + s.piece.size() < PIECE; ++i, ++s.taken) {
    if (source[i] == LF) s.piece.push_back(CR);
    s.piece.push_back(source[i]);
  }
  return s;
}

// Filler that is neither CR, LF nor Ctrl-Z, with 0x00 and 0xFF among it.
Bytes filler(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % 5 == 0 ? 0x00 : i % 5 == 1 ? 0xFF : 'a' + i % 26);
  return b;
}

// Checks one buffer, dropping and staging (from several places, into
// pieces filled to several levels): the reference against the model, or a
// faster version against the reference.
void check_reference(const Bytes& in, const std::string& what) {
  ASSERT_EQ(drop(BYTES, in), drop_model(in)) << what;
  ASSERT_EQ(drop(BYTES, in, true), drop_model(in)) << what << ", into another buffer";
  for (size_t skip : {size_t{0}, in.size() / 3, in.size() - in.size() / 5}) {
    for (size_t held : {size_t{0}, size_t{1}, size_t{64}, size_t{120}, size_t{127}}) {
      ASSERT_EQ(stage(BYTES, in, skip, held), stage_model(in, skip, held)) << what;
    }
  }
}

void check(const Version& version, const Bytes& in, const std::string& what) {
  ASSERT_EQ(drop(version, in), drop(BYTES, in)) << version.name << ", " << what;
  ASSERT_EQ(drop(version, in, true), drop(BYTES, in)) << version.name << ", " << what << ", into another buffer";
  for (size_t skip : {size_t{0}, in.size() / 3, in.size() - in.size() / 5}) {
    for (size_t held : {size_t{0}, size_t{1}, size_t{64}, size_t{120}, size_t{127}}) {
      ASSERT_EQ(stage(version, in, skip, held), stage(BYTES, in, skip, held))
          << version.name << ", " << what << ", from " << skip << " into a piece of " << held;
    }
  }
}

// The buffers checked, each handed to `check_all` with what it is.
using Checker = std::function<void(const Bytes& in, const std::string& what)>;

void table_of_places(const Checker& check_all) {
  struct Case {
    const char* what;
    size_t size;
    std::vector<size_t> crs, lfs;
    size_t ctrl_z;  // SIZE_MAX: none
  };
  const size_t none = SIZE_MAX;
  const Case cases[] = {
      {"nothing to change, shorter than a block", 15, {}, {}, none},
      {"nothing to change, a block and one byte", 17, {}, {}, none},
      {"nothing to change, a whole stream buffer", 512, {}, {}, none},
      {"CR first", 64, {0}, {}, none},
      {"CRs on both sides of a block edge", 64, {15, 16}, {}, none},
      {"a run of CRs across a block edge", 64, {12, 13, 14, 15, 16, 17, 18, 19}, {}, none},
      {"a whole block of CRs", 80, {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}, {}, none},
      {"CR as the last byte", 64, {63}, {}, none},
      {"CR as the last byte of a block and one", 17, {16}, {}, none},
      {"two CRs end the buffer", 64, {62, 63}, {}, none},
      {"CR LF across every block edge", 200, {15, 31, 47, 63, 95, 127, 159}, {16, 32, 48, 64, 96, 128, 160}, none},
      {"one CR in eight", 512, {3, 11, 19, 27, 35, 43, 51, 59, 67, 75, 83, 91, 99, 107, 115, 123}, {}, none},
      {"Ctrl-Z first", 64, {}, {}, 0},
      {"Ctrl-Z at the start of a block", 64, {}, {}, 16},
      {"Ctrl-Z as the last byte", 64, {}, {}, 63},
      {"Ctrl-Z right after a CR", 64, {20}, {}, 21},
      {"Ctrl-Z after seventeen CRs", 96, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, {}, 50},
      {"LF at 127: a piece of 129", 200, {}, {127}, none},
      {"LF at 126: the piece ends at 128", 200, {}, {126}, none},
      {"LF at 128 opens the second piece", 200, {}, {128}, none},
      {"LF first and last", 64, {}, {0, 63}, none},
      {"prose lines", 512, {}, {41, 83, 99, 140, 182, 200, 241, 290, 330, 372, 420, 461, 500}, none},
      {"nothing but LFs", 200, {}, [] {
         std::vector<size_t> all;
         for (size_t i = 0; i < 200; ++i) all.push_back(i);
         return all;
       }(), none},
  };
  for (const Case& c : cases) {
    Bytes in = filler(c.size);
    for (size_t at : c.crs) in[at] = CR;
    for (size_t at : c.lfs) in[at] = LF;
    if (c.ctrl_z != none) in[c.ctrl_z] = CTRL_Z;
    check_all(in, c.what);
  }
}

// Every place of one mark (or a pair) in buffers of every length around
// the word and block edges.
void every_place_in_short_buffers(const Checker& check_all) {
  for (size_t size = 1; size <= 140; size += size < 70 ? 1 : 9) {
    for (size_t at = 0; at < size; ++at) {
      for (const Bytes& mark : {Bytes{CR}, Bytes{LF}, Bytes{CR, CR}, Bytes{CR, LF}, Bytes{LF, LF}, Bytes{CTRL_Z},
                                Bytes{CR, CTRL_Z}}) {
        Bytes in = filler(size);
        for (size_t i = 0; i < mark.size() && at + i < size; ++i) in[at + i] = mark[i];
        check_all(in, "size " + std::to_string(size) + ", mark at " + std::to_string(at));
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

void random_mixes(const Checker& check_all) {
  std::mt19937 rng(17);
  const uint8_t pool[] = {CR, CR, LF, LF, 0x00, 0xFF, 0x0C, 0x0E, 0x8D, 0x8A, 'x', CTRL_Z};
  for (int round = 0; round < 2500; ++round) {
    Bytes in(1 + rng() % 700);
    // Dense marks in some rounds, sparse ones in others; a Ctrl-Z rarely.
    unsigned density = static_cast<unsigned>(1 + rng() % 40);
    for (uint8_t& b : in) {
      b = rng() % density == 0 ? pool[rng() % (sizeof pool - (rng() % 8 ? 1 : 0))] : static_cast<uint8_t>('a' + rng() % 26);
    }
    check_all(in, "round " + std::to_string(round));
    if (::testing::Test::HasFailure()) return;
  }
}

// The reference against the model, once.
TEST(ByteSteps, TableOfPlaces) { table_of_places(check_reference); }
TEST(ByteSteps, EveryPlaceInShortBuffers) { every_place_in_short_buffers(check_reference); }
TEST(ByteSteps, RandomMixes) { random_mixes(check_reference); }

// Each faster version against the reference.
class TextSteps : public ::testing::TestWithParam<Version> {
 protected:
  void SetUp() override { versions::use(GetParam()); }
  void TearDown() override { versions::let_go(); }
  Checker checker() const {
    return [version = GetParam()](const Bytes& in, const std::string& what) { check(version, in, what); };
  }
};

INSTANTIATE_TEST_SUITE_P(Each, TextSteps, ::testing::ValuesIn(faster()), versions::name_of);

TEST_P(TextSteps, TableOfPlaces) { table_of_places(checker()); }
TEST_P(TextSteps, EveryPlaceInShortBuffers) { every_place_in_short_buffers(checker()); }
TEST_P(TextSteps, RandomMixes) { random_mixes(checker()); }

#if defined(DOSCOPY_LANEWISE)

// Left to itself, text.h runs the best version the processor can run.
TEST(TextChoice, TheBestTheProcessorRuns) {
  versions::let_go();
  std::string best;
  for (const Version& v : versions::every()) {
    if (v.runs && best.empty()) best = v.name;
  }
  EXPECT_EQ(dosrt::text::lanes::version().name, best);
}

#endif

}  // namespace
