// The word-wide search of the text translation (src/text/word.h). A byte
// it wrongly takes for the one sought costs only speed, the byte step after
// it deciding; these tests hold it to the exact answer all the same.
#include "text/word.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace dosrt::text::word;

uint16_t first_of(const uint8_t* bytes, uint8_t c) {
  for (uint16_t i = 0; i < SIZE; ++i) {
    if (bytes[i] == c) return i;
  }
  return SIZE;
}

// Every byte value at every place among bytes of one other value: the
// sought byte only where it is, 0x80 and its neighbours, 0x00 and 0xFF,
// and the bytes borrows run through.
TEST(Word, EveryByteValueAtEveryPlace) {
  for (uint8_t c : {uint8_t{0x0A}, uint8_t{0x0D}, uint8_t{0x1A}}) {
    for (int around : {0x00, 0x01, 0x7F, 0x80, 0xFF, c - 1, c + 1, c ^ 0x80}) {
      for (int value = 0; value < 256; ++value) {
        for (uint16_t at = 0; at < SIZE; ++at) {
          uint8_t bytes[SIZE];
          for (uint8_t& b : bytes) b = static_cast<uint8_t>(around);
          bytes[at] = static_cast<uint8_t>(value);
          ASSERT_EQ(before_mark(marks(load(bytes), c)), first_of(bytes, c))
              << "seeking " << int{c} << ": " << value << " at " << at << " among " << around;
        }
      }
    }
  }
}

// Several matches and near misses in one word: the first match counts,
// whatever the borrows out of it do to the bytes above.
TEST(Word, MixedWordsGiveTheFirstMatch) {
  std::mt19937 rng(7);
  for (uint8_t c : {uint8_t{0x0A}, uint8_t{0x0D}, uint8_t{0x1A}}) {
    const uint8_t pool[] = {c, c, static_cast<uint8_t>(c ^ 0x80), static_cast<uint8_t>(c - 1),
                            static_cast<uint8_t>(c + 1), 0x00, 0x01, 0x80, 0xFF, 'a'};
    for (int round = 0; round < 20000; ++round) {
      uint8_t bytes[SIZE];
      for (uint8_t& b : bytes) b = pool[rng() % sizeof pool];
      ASSERT_EQ(before_mark(marks(load(bytes), c)), first_of(bytes, c)) << "seeking " << int{c} << ", round " << round;
    }
  }
}

// Loads and stores at any address, the bytes in memory order.
TEST(Word, UnalignedLoadAndStore) {
  alignas(16) uint8_t area[3 * SIZE] = {};
  for (uint16_t misalign = 0; misalign < SIZE; ++misalign) {
    uint8_t bytes[SIZE];
    for (uint16_t i = 0; i < SIZE; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + misalign + i);
    store(area + misalign, load(bytes));
    EXPECT_EQ(load(area + misalign), load(bytes));
    for (uint16_t i = 0; i < SIZE; ++i) EXPECT_EQ(area[misalign + i], bytes[i]);
  }
}

}  // namespace
