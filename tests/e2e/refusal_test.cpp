// Every way the command declines to copy: the exact bytes of its message on
// a console and on a redirected standard output, status 1 (a refusal must not pass
// for a copy), nothing on standard error, and the directory it ran in left exactly as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <tuple>
#include <string>
#include <ostream>
#include <vector>

#include "e2e/sandbox.h"
#include "e2e/text_model.h"

namespace e2e {
namespace {


const std::string SOURCE = "line one\nline two\r\n";
const std::string OLD = "old destination contents that must survive\r\n";

struct Refusal {
  const char* name;
  std::function<void(const Sandbox&)> setup;
  std::vector<std::string> args;  // "{dir}" stands for the directory the command runs in
  const std::string* message;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

void source_only(const Sandbox& box) { box.put("src", SOURCE); }

void source_and_old(const Sandbox& box) {
  box.put("src", SOURCE);
  box.put("old", OLD);
}

const Refusal REFUSALS[] = {
    {"no_arguments", source_and_old, {}, &USAGE_LINE},
    {"one_argument", source_and_old, {"src"}, &USAGE_LINE},
    {"three_arguments", source_and_old, {"src", "new", "extra"}, &USAGE_LINE},
    {"three_arguments_existing_destination", source_and_old, {"src", "old", "extra"}, &USAGE_LINE},
    {"four_arguments", source_and_old, {"src", "new", "a", "b"}, &USAGE_LINE},
    {"missing_source", source_only, {"nosuch", "new"}, &NO_INFILE_LINE},
    {"missing_source_existing_destination", source_and_old, {"nosuch", "old"}, &NO_INFILE_LINE},
    {"source_in_missing_directory", source_only, {"nodir/src", "new"}, &NO_INFILE_LINE},
    {"source_is_a_directory",
     [](const Sandbox& box) { std::filesystem::create_directory(box / "dir"); },
     {"dir", "new"},
     &NO_INFILE_LINE},
    {"destination_in_missing_directory", source_only, {"src", "nodir/new"}, &NO_OUTFILE_LINE},
    {"destination_under_a_file", source_and_old, {"src", "old/new"}, &NO_OUTFILE_LINE},
    {"destination_read_only",
     [](const Sandbox& box) {
       source_and_old(box);
       ::chmod((box / "old").c_str(), 0444);
     },
     {"src", "old"},
     &NO_OUTFILE_LINE},
    {"destination_is_a_directory",
     [](const Sandbox& box) {
       source_only(box);
       std::filesystem::create_directory(box / "dir");
       box.put("dir/inside", OLD);
     },
     {"src", "dir"},
     &NO_OUTFILE_LINE},
    {"same_name", source_only, {"src", "src"}, &NO_OUTFILE_LINE},
    {"same_file_by_dot_slash", source_only, {"src", "./src"}, &NO_OUTFILE_LINE},
    {"same_file_by_absolute_path", source_only, {"src", "{dir}/src"}, &NO_OUTFILE_LINE},
    {"same_file_by_symlink",
     [](const Sandbox& box) {
       source_only(box);
       std::filesystem::create_symlink("src", box / "link");
     },
     {"src", "link"},
     &NO_OUTFILE_LINE},
    {"same_file_source_by_symlink",
     [](const Sandbox& box) {
       source_only(box);
       std::filesystem::create_symlink("src", box / "link");
     },
     {"link", "src"},
     &NO_OUTFILE_LINE},
    // The source is the command's first file: descriptor 3.
    {"same_file_by_proc_fd", source_only, {"src", "/proc/self/fd/3"}, &NO_OUTFILE_LINE},
    {"same_file_by_hard_link",
     [](const Sandbox& box) {
       source_only(box);
       std::filesystem::create_hard_link(box / "src", box / "hard");
     },
     {"src", "hard"},
     &NO_OUTFILE_LINE},
};

std::vector<std::string> expand(std::vector<std::string> args, const Sandbox& box) {
  for (auto& a : args) {
    auto at = a.find("{dir}");
    if (at != std::string::npos) a.replace(at, 5, box.work().string());
  }
  return args;
}

class Refused : public ::testing::TestWithParam<std::tuple<Refusal, Stdout>> {};

TEST_P(Refused, PrintsItsMessageAndTouchesNothing) {
  const auto& [c, to] = GetParam();
  Sandbox box;
  c.setup(box);
  auto before = snapshot(box.work());

  Outcome r = box.run(expand(c.args, box), {.stdout_to = to, .in_child = nullptr});

  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, dosrt::REFUSED);
  EXPECT_EQ(shown(r.out), shown(*c.message));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(snapshot(box.work()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refused,
                         ::testing::Combine(::testing::ValuesIn(REFUSALS),
                                            ::testing::Values(Stdout::File, Stdout::Pipe, Stdout::Terminal)),
                         [](const auto& instance) {
                           return std::string(std::get<0>(instance.param).name) + "_stdout_to_" +
                                  name_of(std::get<1>(instance.param));
                         });

// With standard output closed the message has nowhere to go, but it must not
// land in a file the command opened on the freed descriptor.
TEST(RefusedWithoutStdout, MessageIsLostAndNoFileIsTouched) {
  Sandbox box;
  box.put("src", SOURCE);
  auto before = snapshot(box.work());

  Outcome r = box.run({"src", "nodir/new"}, {.stdout_to = Stdout::Closed, .in_child = nullptr});

  EXPECT_EQ(r.status, dosrt::REFUSED);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(snapshot(box.work()), before);
}

// A reader that has gone away loses the message; the command still ends
// with its own status instead of being killed by the host.
TEST(RefusedWithoutReader, MessageIsLostAndStatusStays) {
  Sandbox box;
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"nosuch", "new"}}) {
    Outcome r = box.run(args, {.stdout_to = Stdout::NoReader, .in_child = nullptr});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, dosrt::REFUSED);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(box.has("new"));
}

}  // namespace
}  // namespace e2e
