// --help and --version, as a Linux user types them: a lone argument of
// exactly one of the two is answered on standard output with status 0 and
// touches no file; every other spelling or count stays what it always was,
// a refusal with status 1 or a copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/sandbox.h"
#include "e2e/text_model.h"

namespace e2e {
namespace {


// The pieces a reader of the help needs; the wording around them may change.
const char* const HELP_HOLDS[] = {
    "doscopy SOURCE DEST",   // the synopsis
    "carriage return",       // what the copy does to a CR
    "Ctrl-Z",                // and to a Ctrl-Z
    "CR LF",                 // and to an LF
    "\n  0 ",                // each status, at the start of a line
    "\n  1 ",
    "\n  3 ",
    "\n  255 ",
    "man doscopy",           // where the manual is
    "tr '\\r' '\\n'",        // the way out for CR-only line ends
};

class Help : public ::testing::TestWithParam<Stdout> {};

TEST_P(Help, GoesToStandardOutputWithStatus0) {
  Sandbox box;
  box.put("--version", "a file named like the option\n");
  auto before = snapshot(box.work());

  Outcome r = box.run({"--help"}, {.stdout_to = GetParam(), .in_child = nullptr});

  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("Usage: doscopy SOURCE DEST\n", 0), 0u) << shown(r.out);
  for (const char* piece : HELP_HOLDS) EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
  // A Linux text: LF line ends, ending in one, nothing wider than a terminal.
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  size_t start = 0;
  for (size_t end = r.out.find('\n'); end != std::string::npos; start = end + 1, end = r.out.find('\n', start)) {
    EXPECT_LE(end - start, 79u) << r.out.substr(start, end - start);
  }
  EXPECT_EQ(snapshot(box.work()), before);
}

TEST_P(Help, VersionIsTheProjectsOwn) {
  Sandbox box;
  box.put("--help", "a file named like the option\n");
  auto before = snapshot(box.work());

  Outcome r = box.run({"--version"}, {.stdout_to = GetParam(), .in_child = nullptr});

  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, std::string("doscopy ") + DOSCOPY_VERSION + "\n");
  EXPECT_EQ(snapshot(box.work()), before);
}

INSTANTIATE_TEST_SUITE_P(Stdout, Help, ::testing::Values(Stdout::File, Stdout::Pipe, Stdout::Terminal),
                         [](const auto& instance) { return std::string(name_of(instance.param)); });

// A full standard output: the answer did not reach the user, so no status 0.
TEST(HelpOnFullDisk, SaysSoOnStandardErrorWithStatus1) {
  Sandbox box;
  for (const char* option : {"--help", "--version"}) {
    Outcome r = box.run({option}, {.stdout_to = Stdout::File, .in_child = [] {
                                     int full = ::open("/dev/full", O_WRONLY);
                                     if (full >= 0) ::dup2(full, 1);
                                   }});
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.err, "doscopy: cannot write to standard output\n") << option;
  }
}

// Anything but the two exact lone arguments is the command's as before.
struct NotAnOption {
  const char* name;
  std::vector<std::string> args;
  const std::string* message;
};

void PrintTo(const NotAnOption& c, std::ostream* os) { *os << c.name; }

const NotAnOption NOT_OPTIONS[] = {
    {"short_h", {"-h"}, &USAGE_LINE},
    {"short_v", {"-V"}, &USAGE_LINE},
    {"one_dash", {"-help"}, &USAGE_LINE},
    {"upper_case", {"--HELP"}, &USAGE_LINE},
    {"cut_short", {"--hel"}, &USAGE_LINE},
    {"with_equals", {"--help="}, &USAGE_LINE},
    {"with_blank", {"--help "}, &USAGE_LINE},
    {"bare_word", {"help"}, &USAGE_LINE},
    {"version_upper_case", {"--Version"}, &USAGE_LINE},
    {"help_and_two_more", {"--help", "a", "b"}, &USAGE_LINE},
    {"version_and_two_more", {"--version", "a", "b"}, &USAGE_LINE},
    // Two arguments are a source and a destination, whatever they look like.
    {"help_then_version", {"--help", "--version"}, &NO_INFILE_LINE},
    {"version_then_help", {"--version", "--help"}, &NO_INFILE_LINE},
    {"help_as_source", {"--help", "new"}, &NO_INFILE_LINE},
};

class NotOption : public ::testing::TestWithParam<NotAnOption> {};

TEST_P(NotOption, KeepsTheCommandsMessageAndStatus1) {
  const NotAnOption& c = GetParam();
  Sandbox box;
  box.put("a", "text\n");
  auto before = snapshot(box.work());

  Outcome r = box.run(c.args);

  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, dosrt::REFUSED);
  EXPECT_EQ(shown(r.out), shown(*c.message));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(snapshot(box.work()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotOption, ::testing::ValuesIn(NOT_OPTIONS),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A file may be named --help: with a destination beside it, it is copied.
TEST(OptionNamedFile, IsCopiedLikeAnyOther) {
  Sandbox box;
  box.put("--help", "one\ntwo\r\n");

  Outcome r = box.run({"--help", "--version"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(box.get("--version"), "one\r\ntwo\r\n");
}

}  // namespace
}  // namespace e2e
