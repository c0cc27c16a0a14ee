// Copies of real files, compared byte for byte with the plain model of the
// DOS text conventions. The sources come from e2e/byte_cases.h, which the
// DOSBox suite runs through DOSCOPY.EXE as well.
#include <gtest/gtest.h>

#include <string>

#include "e2e/byte_cases.h"
#include "e2e/sandbox.h"
#include "e2e/text_model.h"

namespace e2e {
namespace {

class Translation : public ::testing::TestWithParam<ByteCase> {};

TEST_P(Translation, CopyMatchesTheTextConventions) {
  Sandbox box;
  const std::string& source = GetParam().source;
  box.put("src", source);

  Outcome r = box.run({"src", "dst"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(box.has("dst"));
  std::string got = box.get("dst");
  std::string want = expected_copy(source);
  EXPECT_TRUE(got == want) << "source \"" << shown(source) << "\"\n" << first_difference(got, want);
  EXPECT_TRUE(box.get("src") == source) << "the source was changed";
}

INSTANTIATE_TEST_SUITE_P(Bytes, Translation, ::testing::ValuesIn(byte_cases()),
                         [](const auto& instance) { return instance.param.name; });

// A source whose lines all end in CR LF and that holds no other CR and no
// Ctrl-Z comes out unchanged; checked on its own so that it does not rest on
// the model alone.
TEST(Translation, DosTextIsCopiedUnchanged) {
  Sandbox box;
  std::string source = repeated("The quick brown fox\r\n", 200) + "no final line end";
  box.put("src", source);

  Outcome r = box.run({"src", "dst"});

  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(box.get("dst") == source) << first_difference(box.get("dst"), source);
}

class LargeFiles : public ::testing::TestWithParam<SeededCase> {};

TEST_P(LargeFiles, CopyMatchesTheTextConventions) {
  std::string source = seeded_source(GetParam());

  Sandbox box;
  box.put("src", source);
  Outcome r = box.run({"src", "dst"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::string got = box.get("dst");
  std::string want = expected_copy(source);
  EXPECT_TRUE(got == want) << first_difference(got, want);
}

INSTANTIATE_TEST_SUITE_P(Seeded, LargeFiles, ::testing::ValuesIn(seeded_cases()),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace e2e
