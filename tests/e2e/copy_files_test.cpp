// Completed copies between real files: what happens to an existing
// destination, to unusual names and devices, and how a full disk shows in
// the exit status.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <ostream>
#include <vector>

#include "e2e/sandbox.h"
#include "e2e/text_model.h"

namespace e2e {
namespace {

TEST(Copy, ExistingDestinationIsReplacedWhole) {
  Sandbox box;
  box.put("src", "short\n");
  box.put("dst", std::string(5000, 'x') + "\r\nold tail\r\n");

  Outcome r = box.run({"src", "dst"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(shown(box.get("dst")), "short\\x0d\\x0a");
}

TEST(Copy, ReadOnlySourceGivesAWritableDestination) {
  Sandbox box;
  box.put("src", "a\nb\n");
  ::chmod((box / "src").c_str(), 0444);

  Outcome r = box.run({"src", "dst"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(box.get("dst"), "a\r\nb\r\n");
  struct stat st;
  ASSERT_EQ(::stat((box / "dst").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u) << "the copy must not inherit a read-only attribute";
}

TEST(Copy, StandardOutputStaysEmpty) {
  for (Stdout to : {Stdout::File, Stdout::Pipe, Stdout::Terminal}) {
    SCOPED_TRACE(name_of(to));
    Sandbox box;
    box.put("src", numbered_lines(100));

    Outcome r = box.run({"src", "dst"}, {.stdout_to = to, .in_child = nullptr});

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(box.get("dst"), expected_copy(numbered_lines(100)));
  }
}

// A freed standard output must not be taken by the source or the destination.
TEST(Copy, WorksWithStandardOutputClosed) {
  Sandbox box;
  box.put("src", numbered_lines(50));

  Outcome r = box.run({"src", "dst"}, {.stdout_to = Stdout::Closed, .in_child = nullptr});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(box.get("src"), numbered_lines(50));
  EXPECT_EQ(box.get("dst"), expected_copy(numbered_lines(50)));
}

TEST(Copy, NullDeviceAsDestination) {
  Sandbox box;
  box.put("src", numbered_lines(100));

  Outcome r = box.run({"src", "/dev/null"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(Copy, NullDeviceAsSource) {
  Sandbox box;

  Outcome r = box.run({"/dev/null", "dst"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(box.has("dst"));
  EXPECT_EQ(box.get("dst"), "");
}

// Both arguments are file names, whatever they look like: no options, no
// drive letters, no path separators other than the host's. (Blanks and
// quotes in names are the command line's business and tested with it.)
struct Names {
  const char* name;
  std::string source;
  std::string destination;
};

void PrintTo(const Names& c, std::ostream* os) { *os << c.name; }

class CopyNames : public ::testing::TestWithParam<Names> {};

TEST_P(CopyNames, AreOrdinaryFileNames) {
  const Names& c = GetParam();
  Sandbox box;
  box.put(c.source, "x\ny\n");

  Outcome r = box.run({c.source, c.destination});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(box.has(c.destination));
  EXPECT_EQ(box.get(c.destination), "x\r\ny\r\n");
}

const Names NAMES[] = {
    {"leading_dash", "-src", "-o"},
    {"question_mark", "?", "-?"},
    {"backslash_and_drive_letter", "dir\\src", "C:dst"},
};

INSTANTIATE_TEST_SUITE_P(Unusual, CopyNames, ::testing::ValuesIn(NAMES),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A file-size limit stands in for a full disk: writes past it are cut short.
// The destination keeps all that fitted; the status is 255 as soon as any of
// the copy was lost, and 0 when it all fitted exactly.
struct FullDisk {
  const char* name;
  long limit;  // bytes; negative: so many bytes less than the whole copy
  int status;
  bool ignore_sigxfsz;
};

void PrintTo(const FullDisk& c, std::ostream* os) { *os << c.name; }

const FullDisk FULL_DISK[] = {
    {"copy_fits_exactly", 0, 0, true},
    {"one_byte_short", -1, 255, true},
    {"room_for_half", -3000, 255, true},
    {"room_for_one_buffer", 512, 255, true},
    {"room_inside_a_line_end", 21, 255, true},
    {"room_for_one_byte", 1, 255, true},
    {"zero_limit", -100000, 255, true},
    {"signal_left_at_default", -1000, 255, false},
};

class FullDiskCopy : public ::testing::TestWithParam<FullDisk> {};

TEST_P(FullDiskCopy, KeepsWhatFittedAndReportsTheLoss) {
  const FullDisk& c = GetParam();
  const std::string source = numbered_lines(300);
  const std::string want = expected_copy(source);
  long limit = c.limit;
  if (limit <= 0) limit = static_cast<long>(want.size()) + limit;
  if (limit < 0) limit = 0;

  Sandbox box;
  box.put("src", source);
  // An old destination longer than the limit: emptying it must still work.
  box.put("dst", std::string(want.size() + 100, 'o'));

  Options options;
  options.in_child = [limit, ignore = c.ignore_sigxfsz] {
    ::signal(SIGXFSZ, ignore ? SIG_IGN : SIG_DFL);
    struct rlimit rl = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    ::setrlimit(RLIMIT_FSIZE, &rl);
  };
  Outcome r = box.run({"src", "dst"}, options);

  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::string got = box.get("dst");
  EXPECT_EQ(got.size(), static_cast<size_t>(limit)) << "the destination should be filled up to the limit";
  EXPECT_TRUE(want.compare(0, got.size(), got) == 0) << first_difference(got, want.substr(0, got.size()));
  EXPECT_EQ(box.get("src"), source);
}

INSTANTIATE_TEST_SUITE_P(Limits, FullDiskCopy, ::testing::ValuesIn(FULL_DISK),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace e2e
