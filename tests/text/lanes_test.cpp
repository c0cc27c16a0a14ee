// The block-wide steps of the text translation (src/text/lane_steps.h),
// held to what a byte at a time gives: the CRs dropped in place with the
// last byte and a Ctrl-Z left for the byte step, and the 128/129-byte
// pieces staged with CR LF. Where the build has no vectors the steps move
// nothing and these tests check only that the byte step alone still
// agrees.
#include "text/lanes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using dosrt::lanes::CR;
using dosrt::lanes::CTRL_Z;
using dosrt::lanes::LF;

struct Dropped {
  Bytes kept;
  size_t ctrl_z;  // where the Ctrl-Z was, or the input's size
  bool operator==(const Dropped&) const = default;
};

// A byte at a time: every CR out, the data ending at the first Ctrl-Z.
Dropped drop_bytewise(const Bytes& in) {
  Dropped d{{}, in.size()};
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == CTRL_Z) {
      d.ctrl_z = i;
      break;
    }
    if (in[i] != CR) d.kept.push_back(in[i]);
  }
  return d;
}

// As __read does it: the block step in place, then the byte step for what
// it left, again and again.
Dropped drop_in_place(const Bytes& in) {
  Bytes buffer = in;
  uint8_t* const start = buffer.data();
  const uint8_t* from = start;
  const uint8_t* const end = start + buffer.size();
  uint8_t* to = start;
  Dropped d{{}, in.size()};
  while (from < end) {
    dosrt::lanes::drop_crs(from, to, end);
    // The last byte is never the block step's: a CR there needs a look ahead.
    EXPECT_LT(from, end);
    uint8_t c = *from++;
    if (c == CTRL_Z) {
      d.ctrl_z = static_cast<size_t>(from - 1 - start);
      break;
    }
    if (c != CR) *to++ = c;
  }
  d.kept.assign(start, to);
  return d;
}

// Filler that is neither CR, LF nor Ctrl-Z, with 0x00 and 0xFF among it.
Bytes filler(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % 5 == 0 ? 0x00 : i % 5 == 1 ? 0xFF : 'a' + i % 26);
  return b;
}

TEST(LanesDropCrs, TableOfPlaces) {
  struct Case {
    const char* what;
    size_t size;
    std::vector<size_t> crs;
    size_t ctrl_z;  // SIZE_MAX: none
  };
  const size_t none = SIZE_MAX;
  const Case cases[] = {
      {"no CR, shorter than a block", 15, {}, none},
      {"no CR, a block and one byte", 17, {}, none},
      {"no CR, many blocks", 512, {}, none},
      {"CR first", 64, {0}, none},
      {"CR at the end of the first block", 64, {15}, none},
      {"CR at the start of the second block", 64, {16}, none},
      {"CRs on both sides of a block edge", 64, {15, 16}, none},
      {"a run of CRs across a block edge", 64, {12, 13, 14, 15, 16, 17, 18, 19}, none},
      {"a whole block of CRs", 80, {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}, none},
      {"CR as the last byte", 64, {63}, none},
      {"CR as the last byte of exactly a block and one", 17, {16}, none},
      {"CR just before the last byte", 64, {62}, none},
      {"CR as the first of the last block", 48, {32}, none},
      {"one CR in eight", 512, {3, 11, 19, 27, 35, 43, 51, 59, 67, 75, 83, 91, 99, 107, 115, 123, 131, 139, 147, 155, 163, 171, 179, 187, 195, 203}, none},
      {"CR every other byte", 96, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37, 39, 41, 43, 45, 47, 49, 51, 53, 55, 57, 59, 61, 63}, none},
      {"Ctrl-Z first", 64, {}, 0},
      {"Ctrl-Z at the end of a block", 64, {}, 15},
      {"Ctrl-Z at the start of a block", 64, {}, 16},
      {"Ctrl-Z as the last byte", 64, {}, 63},
      {"Ctrl-Z right after a CR", 64, {20}, 21},
      {"Ctrl-Z before CRs", 64, {40, 41}, 30},
      {"Ctrl-Z after seventeen CRs", 96, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 50},
  };
  for (const Case& c : cases) {
    Bytes in = filler(c.size);
    for (size_t at : c.crs) in[at] = CR;
    if (c.ctrl_z != none) in[c.ctrl_z] = CTRL_Z;
    EXPECT_EQ(drop_in_place(in), drop_bytewise(in)) << c.what;
  }
}

// Every place of one CR (or a pair, or a Ctrl-Z) in buffers of every
// length around the block edges.
TEST(LanesDropCrs, EveryPlaceInShortBuffers) {
  for (size_t size = 1; size <= 70; ++size) {
    for (size_t at = 0; at < size; ++at) {
      for (const Bytes& mark : {Bytes{CR}, Bytes{CR, CR}, Bytes{CR, LF}, Bytes{CTRL_Z}, Bytes{CR, CTRL_Z}}) {
        Bytes in = filler(size);
        for (size_t i = 0; i < mark.size() && at + i < size; ++i) in[at + i] = mark[i];
        ASSERT_EQ(drop_in_place(in), drop_bytewise(in)) << "size " << size << ", mark at " << at;
      }
    }
  }
}

TEST(LanesDropCrs, RandomMixes) {
  std::mt19937 rng(17);
  const uint8_t pool[] = {CR, CR, CR, LF, 0x00, 0xFF, 0x0C, 0x0E, 0x8D, 'x', 'y', CTRL_Z};
  for (int round = 0; round < 4000; ++round) {
    Bytes in(1 + rng() % 600);
    // Dense CRs in some rounds, sparse ones in others; a Ctrl-Z rarely.
    unsigned density = 1 + rng() % 40;
    for (uint8_t& b : in) b = rng() % density == 0 ? pool[rng() % (sizeof pool - (rng() % 8 ? 1 : 0))] : 'a' + rng() % 26;
    ASSERT_EQ(drop_in_place(in), drop_bytewise(in)) << "round " << round;
  }
}

// --- Staging for writes.

constexpr size_t PIECE = 128;

// A byte at a time: an LF staged as CR LF, a piece sent once it holds 128
// bytes or more.
std::vector<Bytes> pieces_bytewise(const Bytes& in) {
  std::vector<Bytes> pieces{{}};
  for (uint8_t c : in) {
    if (c == LF) pieces.back().push_back(CR);
    pieces.back().push_back(c);
    if (pieces.back().size() >= PIECE) pieces.emplace_back();
  }
  if (pieces.back().empty()) pieces.pop_back();
  return pieces;
}

// As __write does it: the block step, then a byte, into a piece with room
// for a block stored whole just short of its end.
std::vector<Bytes> pieces_staged(const Bytes& in) {
  std::vector<Bytes> pieces;
  const uint8_t* from = in.data();
  const uint8_t* const end = from + in.size();
  while (from < end) {
    uint8_t piece[PIECE + dosrt::lanes::SLACK];
    uint8_t* const full = piece + PIECE;
    uint8_t* to = piece;
    do {
      dosrt::lanes::stage_lfs(from, end, to, full);
      if (to >= full || from == end) break;
      uint8_t c = *from++;
      if (c == LF) *to++ = CR;
      *to++ = c;
    } while (to < full && from < end);
    EXPECT_LE(to, full + 1);
    pieces.emplace_back(piece, to);
  }
  return pieces;
}

TEST(LanesStageLfs, TableOfPlaces) {
  struct Case {
    const char* what;
    size_t size;
    std::vector<size_t> lfs;
  };
  const Case cases[] = {
      {"no LF, shorter than a block", 15, {}},
      {"no LF, exactly a piece", 128, {}},
      {"no LF, a piece and a byte", 129, {}},
      {"no LF, a whole stream buffer", 512, {}},
      {"LF at 127: one piece of 129", 200, {127}},
      {"LF at 126: the piece ends at 128", 200, {126}},
      {"LF at 128 opens the second piece", 200, {128}},
      {"LF at the end of a block", 64, {15}},
      {"LF at the start of a block", 64, {16}},
      {"LFs on both sides of a block edge", 64, {15, 16}},
      {"LF as the last byte", 64, {63}},
      {"LF first", 64, {0}},
      {"prose lines", 512, {41, 83, 99, 140, 182, 200, 241, 290, 330, 372, 420, 461, 500}},
  };
  for (const Case& c : cases) {
    Bytes in = filler(c.size);
    for (size_t at : c.lfs) in[at] = LF;
    EXPECT_EQ(pieces_staged(in), pieces_bytewise(in)) << c.what;
  }
  // 200 LFs: three pieces of 128 and one of 16.
  std::vector<Bytes> lfs = pieces_staged(Bytes(200, LF));
  ASSERT_EQ(lfs.size(), 4u);
  EXPECT_EQ(lfs[3].size(), 16u);
}

TEST(LanesStageLfs, EveryPlaceAndLength) {
  for (size_t size = 1; size <= 300; size += (size < 40 ? 1 : 7)) {
    for (size_t at = 0; at < size; ++at) {
      for (const Bytes& mark : {Bytes{LF}, Bytes{LF, LF}, Bytes{CR, LF}, Bytes{CTRL_Z}}) {
        Bytes in = filler(size);
        for (size_t i = 0; i < mark.size() && at + i < size; ++i) in[at + i] = mark[i];
        ASSERT_EQ(pieces_staged(in), pieces_bytewise(in)) << "size " << size << ", mark at " << at;
      }
    }
  }
}

TEST(LanesStageLfs, RandomMixes) {
  std::mt19937 rng(29);
  for (int round = 0; round < 3000; ++round) {
    Bytes in(1 + rng() % 600);
    unsigned density = 1 + rng() % 50;
    for (uint8_t& b : in) {
      uint32_t r = rng();
      b = r % density == 0 ? LF : static_cast<uint8_t>(r >> 8);
    }
    ASSERT_EQ(pieces_staged(in), pieces_bytewise(in)) << "round " << round;
  }
}

}  // namespace

#if defined(DOSCOPY_LANEWISE)
namespace {

using dosrt::lanes::Text;
using dosrt::lanes::Variant;

// The set a test build names is the one in use, whatever the machine
// would choose; without a name, the best one it can run.
TEST(LanesChoice, TheBuildsSetOrTheBestUsable) {
  Variant all[dosrt::lanes::VARIANTS_MAX];
  int n = dosrt::lanes::variants(all);
  ASSERT_GT(n, 0);
  std::string named;
#if defined(DOSCOPY_GENERIC_LANES)
  named = "generic";
#elif defined(DOSCOPY_SSE2_LANES)
  named = "sse2";
#elif defined(DOSCOPY_SSSE3_LANES)
  named = "ssse3";
#elif defined(DOSCOPY_AVX2_LANES)
  named = "avx2";
#else
  for (int i = n - 1; i >= 0; --i) {
    if (all[i].usable) named = all[i].text->name;
  }
#endif
  EXPECT_EQ(dosrt::lanes::text().name, named);
}

// Every set the build has and the processor can run, whichever is in use:
// the same random mixes as above, against the byte loop.
TEST(LanesEverySet, DropsAndStagesAsTheByteLoop) {
  Variant all[dosrt::lanes::VARIANTS_MAX];
  int n = dosrt::lanes::variants(all);
  const Text* const in_use = dosrt::lanes::chosen;
  std::mt19937 rng(41);
  for (int i = 0; i < n; ++i) {
    if (!all[i].usable) continue;
    dosrt::lanes::chosen = all[i].text;
    for (int round = 0; round < 1500; ++round) {
      Bytes in(1 + rng() % 700);
      unsigned density = 1 + rng() % 40;
      const uint8_t pool[] = {CR, CR, LF, LF, CTRL_Z, 0x00, 0xFF};
      for (uint8_t& b : in) b = rng() % density == 0 ? pool[rng() % (rng() % 8 ? 4 : 7)] : 'a' + rng() % 26;
      ASSERT_EQ(drop_in_place(in), drop_bytewise(in)) << all[i].text->name << ", round " << round;
      ASSERT_EQ(pieces_staged(in), pieces_bytewise(in)) << all[i].text->name << ", round " << round;
    }
  }
  dosrt::lanes::chosen = in_use;
}

}  // namespace
#endif
