// The Windows build's name conversion (src/platform/win32/wtf8.h), here on
// the host: wine hands a program no name that holds an unpaired surrogate.
// Every string of UTF-16 units must come back from its bytes unchanged, and
// bytes that no string gives must be refused, never mended.
#include "platform/win32/wtf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

namespace wtf8 = dosrt::platform::win32::wtf8;

std::string bytes_of(const std::u16string& units) {
  std::string out(wtf8::encode(units.data(), static_cast<uint32_t>(units.size()), nullptr), '\0');
  wtf8::encode(units.data(), static_cast<uint32_t>(units.size()), reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

bool decoded(const std::string& bytes, std::u16string* units) {
  char16_t room[64];
  if (!wtf8::decode(bytes.c_str(), room, 64)) return false;
  *units = room;
  return true;
}

struct Name {
  const char* what;
  std::u16string units;
  std::string bytes;
};

const Name NAMES[] = {
    {"ascii", u"in.txt", "in.txt"},
    {"latin", u"Gr\u00FC\u00DFe", "Gr\xC3\xBC\xC3\x9F" "e"},
    {"cjk", u"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},
    {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"lone high", std::u16string{u'a', 0xD800, u'b'}, "a\xED\xA0\x80" "b"},
    {"lone low", std::u16string{0xDC00, u'x'}, "\xED\xB0\x80x"},
    {"high at the end", std::u16string{u'x', 0xDBFF}, "x\xED\xAF\xBF"},
    {"low then high", std::u16string{0xDFFF, 0xD800}, "\xED\xBF\xBF\xED\xA0\x80"},
    {"two highs then a low", std::u16string{0xD801, 0xD802, 0xDC03}, "\xED\xA0\x81\xF0\x90\xA0\x83"},
    {"last before surrogates and first after", std::u16string{0xD7FF, 0xE000, 0xFFFF}, "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
};

TEST(Wtf8, NamesBecomeTheirBytesAndComeBackUnchanged) {
  for (const Name& n : NAMES) {
    SCOPED_TRACE(n.what);
    EXPECT_EQ(bytes_of(n.units), n.bytes);
    std::u16string back;
    ASSERT_TRUE(decoded(n.bytes, &back));
    EXPECT_EQ(back, n.units);
  }
}

// Only `count` units are read: a high surrogate that ends them stands alone,
// whatever unit lies behind it.
TEST(Wtf8, EncodingStopsAtTheCount) {
  struct Cut {
    std::u16string units;
    uint32_t count;
    std::string bytes;
  };
  const Cut cuts[] = {
      {std::u16string{0xD800, 0xDC00}, 1, "\xED\xA0\x80"},
      {std::u16string{u'a', 0xDBFF, 0xDFFF}, 2, "a\xED\xAF\xBF"},
      {std::u16string{0xD800, 0xDC00}, 2, "\xF0\x90\x80\x80"},
      {std::u16string{u'x', u'y'}, 0, ""},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.bytes);
    uint8_t out[16] = {};
    uint32_t n = wtf8::encode(c.units.data(), c.count, nullptr);
    ASSERT_EQ(n, c.bytes.size());
    EXPECT_EQ(wtf8::encode(c.units.data(), c.count, out), n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes);
  }
}

// Random strings of units, surrogates and their neighbours frequent.
TEST(Wtf8, AnyUnitsComeBackUnchanged) {
  std::mt19937 rng(16);
  const char16_t pool[] = {u'a', 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
  for (int round = 0; round < 20000; ++round) {
    std::u16string units(1 + rng() % 8, u'a');
    for (char16_t& u : units) u = pool[rng() % std::size(pool)];
    std::u16string back;
    ASSERT_TRUE(decoded(bytes_of(units), &back)) << round;
    ASSERT_EQ(back, units) << round;
  }
}

TEST(Wtf8, BytesThatNoNameGivesAreRefused) {
  const char* REFUSED[] = {
      "\x80",                          // a continuation byte alone
      "a\xC3",                         // cut short
      "\xC3(",                         // no continuation
      "\xC0\xAF",                      // overlong
      "\xE0\x80\xAF",                  // overlong
      "\xF0\x80\x80\xAF",              // overlong
      "\xF4\x90\x80\x80",              // past U+10FFFF
      "\xF8\x88\x80\x80\x80",          // no such lead byte
      "\xFF",                          // nor this
      "\xED\xA0\x80\xED\xB0\x80",      // a pair spelled as two halves
  };
  for (const char* bytes : REFUSED) {
    std::u16string units;
    EXPECT_FALSE(decoded(bytes, &units)) << testing::PrintToString(std::string(bytes));
  }
}

TEST(Wtf8, ANameLongerThanTheRoomIsRefused) {
  char16_t room[4];
  EXPECT_TRUE(wtf8::decode("abc", room, 4));
  EXPECT_FALSE(wtf8::decode("abcd", room, 4));
  EXPECT_FALSE(wtf8::decode("ab\xF0\x9F\x98\x80", room, 4));
}

}  // namespace
