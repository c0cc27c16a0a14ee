// The command line on its way through a DOS command tail: names with
// blanks, tabs and quotes reach the command intact, and what DOS could not
// carry ends the program before it touches a file.
#include <cstdlib>

#include <gtest/gtest.h>

#include "e2e/sandbox.h"
#include "e2e/text_model.h"

// Declared here so that EmptyStringInTheEnvironmentIsLeftOut can point the environment at an array
// of its own, which is the only way to get an empty string into it.
extern char** environ;

namespace {

using e2e::Sandbox;

// The whole standard error expected when startup stops with status 3, CR LF included, so the tests
// compare it exactly rather than search it.
const std::string ABNORMAL = "Abnormal program termination\r\n";

struct NameCase {
  const char* label;
  std::string source;
  std::string destination;
};

class Names : public ::testing::TestWithParam<NameCase> {};

TEST_P(Names, ReachTheCommandIntact) {
  const NameCase& c = GetParam();
  Sandbox box;
  box.put(c.source, "one\ntwo\n");
  auto before = e2e::snapshot(box.work());
  e2e::Outcome r = box.run({c.source, c.destination});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(box.get(c.destination), "one\r\ntwo\r\n");
  // Counting the sandbox's entries before and after shows that the copy was made under the one
  // intended name, with no second file under a cut or altered name.
  EXPECT_EQ(e2e::snapshot(box.work()).size(), before.size() + 1) << "only the destination is new";
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Names,
    ::testing::Values(NameCase{"blanks", "my source.txt", "the  copy.txt"},
                      NameCase{"tab", "in\tput", "out\tput"},
                      NameCase{"double_quotes", "say \"hi\".txt", "q\"uote"},
                      NameCase{"quote_and_backslash", "a\\\"b", "c\\\\\"d"},
                      NameCase{"backslash_ending_unquoted", "dir\\", "out\\"},
                      NameCase{"leading_dash", "-in", "--out"},
                      NameCase{"carriage_return", "cr\rname", "out"},
                      NameCase{"high_bytes", "caf\xc3\xa9", "\xff\x80"}),
    [](const auto& instance) { return std::string(instance.param.label); });

// One argument ends in a backslash and holds a blank, the other is empty; each run must end with
// status 3 and change nothing.
TEST(CommandLine, ArgumentsThatNoTailCanCarryEndWithStatusThree) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a b\\", "out"}, std::vector<std::string>{"", "out"}}) {
    Sandbox box;
    // The oddly named file exists, so the refusal cannot come from a missing source.
    box.put("a b\\", "x");
    auto before = e2e::snapshot(box.work());
    e2e::Outcome r = box.run(args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot be passed"), std::string::npos) << r.err;
    EXPECT_EQ(e2e::snapshot(box.work()), before);
  }
}

TEST(CommandLine, OversizedEnvironmentStopsStartup) {
  Sandbox box;
  box.put("a", "data\n");
  auto before = e2e::snapshot(box.work());
  e2e::Options o;
  // Clearing first leaves A as the only variable: "A=", 32,800 letters and the zero make 32,803
  // bytes, 37 over the 32,766 of the test below.
  o.in_child = [] {
    ::clearenv();
    ::setenv("A", std::string(32800, 'x').c_str(), 1);
  };
  e2e::Outcome r = box.run({"a", "b"}, o);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, ABNORMAL);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(e2e::snapshot(box.work()), before);
}

TEST(CommandLine, EnvironmentJustWithinItsBudgetIsAccepted) {
  Sandbox box;
  box.put("a", "data\n");
  e2e::Options o;
  // "A=" and the value and the zero: 32,766 bytes, the whole budget.
  o.in_child = [] {
    ::clearenv();
    ::setenv("A", std::string(32763, 'x').c_str(), 1);
  };
  e2e::Outcome r = box.run({"a", "b"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(box.get("b"), "data\r\n");
}

// A DOS environment cannot hold an empty string: it would end the block.
// So one in the host's environment is left out, and neither hides what
// follows it nor lets the budget be passed.
TEST(CommandLine, EmptyStringInTheEnvironmentIsLeftOut) {
  struct Case {
    const char* what;
    size_t after;  // length of the value behind the empty string
    int status;
  } cases[] = {{"small environment", 300, 0}, {"oversized environment", 32800, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    box.put("a", "data\n");
    e2e::Options o;
    std::string big = "X=" + std::string(c.after, 'x');
    o.in_child = [&big] {
      // Static because environ goes on pointing at this array after the lambda returns; a local
      // array would be gone by then.
      static char* env[4];
      env[0] = const_cast<char*>("A=1");
      env[1] = const_cast<char*>("");
      env[2] = big.data();
      env[3] = nullptr;
      // setenv cannot make an entry that is an empty string, so the array is set whole.
      environ = env;
    };
    e2e::Outcome r = box.run({"a", "b"}, o);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(box.get("b"), "data\r\n");
    } else {
      EXPECT_EQ(r.err, ABNORMAL);
      EXPECT_FALSE(box.has("b"));
    }
  }
}

TEST(CommandLine, ProgramPathOf126CharactersStopsStartup) {
  Sandbox box;
  box.put("a", "data\n");
  e2e::Options o;
  // 125 characters still start; the next run, at 126, is the first that stops.
  o.argv0 = std::string(125, 'p');
  EXPECT_EQ(box.run({"a", "b"}, o).status, 0);
  o.argv0 = std::string(126, 'p');
  e2e::Outcome r = box.run({"a", "c"}, o);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, ABNORMAL);
  EXPECT_FALSE(box.has("c"));
}

TEST(CommandLine, TailTooLongForTheStackStopsStartup) {
  Sandbox box;
  box.put("a", "data\n");
  // More than 4,200 bytes of arguments: the tail is too long, and startup ends before the usage
  // check or any file.
  e2e::Outcome r = box.run({"a", std::string(200, 'd'), std::string(4000, 'e')});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, ABNORMAL);
  EXPECT_EQ(r.out, "");
}

TEST(CommandLine, LongTailWithinTheStackStillCounts) {
  Sandbox box;
  // About 600 bytes of tail still arrive as three arguments, one too many, so the command refuses
  // with its usage line.
  e2e::Outcome r = box.run({std::string(200, 's'), std::string(200, 'd'), std::string(200, 'e')});
  EXPECT_EQ(r.status, dosrt::REFUSED) << r.err;
  EXPECT_EQ(r.out, e2e::USAGE_LINE);
}

}  // namespace
