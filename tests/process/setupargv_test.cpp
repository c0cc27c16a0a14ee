// Splitting the command tail into arguments.
#include "fake/fake_test.h"

#include "process/frame_state.h"

namespace {

struct TailCase {
  const char* name;
  std::string tail;
  // Entry 0, the program path, is checked separately, so args holds only what the tail gives.
  std::vector<std::string> args;  // after entry 0
};

// An unclosed quote keeps the tail's closing carriage return in the last argument, so those cases
// add it.
const std::string CR = "\r";

// Blanks, tabs and CR separate, a quote opens or closes a group and also splits a word, a
// backslash before a quote makes it literal, and a zero byte ends an argument without closing an
// open quote.
const TailCase TAILS[] = {
    {"empty", "", {}},
    {"blanks_only", "   ", {}},
    {"runs_of_blanks", "  in.txt   out.txt  ", {"in.txt", "out.txt"}},
    {"tab_separates", "a\tb", {"a", "b"}},
    {"quoted_blank", "\"my file.txt\" out.txt", {"my file.txt", "out.txt"}},
    {"text_after_closing_quote", "\"a b\"c", {"a b", "c"}},
    {"quote_after_text", "ab\"cd\"", {"ab", "cd"}},
    {"quote_inside_word", "a\"b\"c", {"a", "b", "c"}},
    {"empty_quotes", "\"\"", {}},
    {"empty_quotes_then_word", "\"\" x", {"x"}},
    {"adjacent_quoted", "\"a\"\"b\"", {"a", "b"}},
    {"escaped_quote", "a\\\"b", {"a\"b"}},
    {"escaped_quote_inside_quotes", "\"a\\\"b c\"", {"a\"b c"}},
    {"plain_backslash", "a\\b", {"a\\b"}},
    {"unclosed_quote_keeps_cr", "\"ab", {"ab" + CR}},
    {"unclosed_quote_after_word", "a \"b c", {"a", "b c" + CR}},
    {"two_backslashes_then_quote", "a\\\\\"b", {"a\\\"b"}},
    {"two_backslashes_then_quote_inside_quotes", "\"a\\\\\"b\"", {"a\\\"b"}},
    {"high_and_control_bytes_unchanged", "\x80\xff\x01 \xe9t\xe9", {"\x80\xff\x01", "\xe9t\xe9"}},
    {"zero_byte_ends_argument", std::string("ab\0cd", 5), {"ab", "cd"}},
    {"zero_byte_keeps_quotes_open", std::string("\"a\0 b\"", 6), {"a", " b"}},
    {"carriage_return_separates", "a\rb", {"a", "b"}},
};

class SplitTail : public FakeTest, public ::testing::WithParamInterface<TailCase> {};

// Sets up DOS 5 with an environment at segment 0x0E00 holding one string and the path
// C:\DOSCOPY.EXE, splits the given tail, and returns entries 1 to _argc - 1.
std::vector<std::string> split(const std::string& tail) {
  fake::set_tail(tail);
  dosrt::_osmajor = 5;
  dosrt::_envseg = 0x0E00;
  fake::set_environment_segment(0x0E00);
  fake::set_environment(frame_state::environment_block({"PATH=C:\\"}, "C:\\DOSCOPY.EXE"));
  dosrt::_envLng = 10;  // "PATH=C:\" and its zero, then the closing zero
  dosrt::_setupargv();
  std::vector<std::string> args;
  for (int i = 1; i < dosrt::_argc; ++i) args.emplace_back(dosrt::_argv[i]);
  return args;
}

TEST_P(SplitTail, GivesTheArguments) {
  const TailCase& c = GetParam();
  EXPECT_EQ(split(c.tail), c.args);
  EXPECT_EQ(dosrt::_argc, static_cast<int16_t>(c.args.size() + 1));
  EXPECT_STREQ(dosrt::_argv[0], "C:\\DOSCOPY.EXE");
  // The vector must end with a null entry at _argc, and the C0 copies must point at the same count
  // and vector.
  EXPECT_EQ(dosrt::_argv[dosrt::_argc], nullptr);
  EXPECT_EQ(dosrt::_C0argc, dosrt::_argc);
  EXPECT_EQ(dosrt::_C0argv, dosrt::_argv);
}

INSTANTIATE_TEST_SUITE_P(Tails, SplitTail, ::testing::ValuesIn(TAILS),
                         [](const auto& instance) { return std::string(instance.param.name); });

class SetupArgv : public FakeTest {};

TEST_F(SetupArgv, LongestDosTailIsReadWhole) {
  std::string tail(120, 'x');
  tail += " last1";
  // 120 x's, a blank and "last1" make 126 bytes; the final argument must still come through whole.
  ASSERT_EQ(tail.size(), 126u);
  EXPECT_EQ(split(tail), (std::vector<std::string>{std::string(120, 'x'), "last1"}));
}

TEST_F(SetupArgv, StringsAndVectorLieInTheArgumentArea) {
  split("one two");
  uint8_t* low = fake::argument_base();
  uint8_t* high = low + fake::argument_room();
  // An address counts as inside when it lies in [argument_base, argument_base + argument_room),
  // the room start-up sets aside for the arguments.
  auto inside = [&](const void* p) { return p >= low && p < high; };
  EXPECT_TRUE(inside(dosrt::_argv));
  for (int i = 0; i < dosrt::_argc; ++i) EXPECT_TRUE(inside(dosrt::_argv[i])) << i;
  // Nothing of the arguments comes from the heap.
  EXPECT_EQ(fake::count("heap_alloc"), 0);
}

TEST_F(SetupArgv, DosBeforeThreeGivesAnEmptyEntryZero) {
  fake::set_tail("a b");
  dosrt::_osmajor = 2;
  // Before DOS 3 no program path follows the environment, so entry 0 is empty and the environment
  // is never read, which env_byte's count of 0 checks.
  dosrt::_setupargv();
  ASSERT_EQ(dosrt::_argc, 3);
  EXPECT_STREQ(dosrt::_argv[0], "");
  EXPECT_STREQ(dosrt::_argv[1], "a");
  EXPECT_STREQ(dosrt::_argv[2], "b");
  EXPECT_EQ(fake::count("env_byte"), 0);
}

}  // namespace
