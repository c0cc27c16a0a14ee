// The copy command, dosrt::main (src/command/copy.cpp), run after _setupio
// on the fake platform, with its ends through dosrt::exit caught as
// fake::Terminated.
#include "fake/fake_test.h"

#include "e2e/text_model.h"

#include <functional>
#include <optional>
#include <random>

namespace {

using namespace dosrt;

using e2e::NO_INFILE_LINE;
using e2e::NO_OUTFILE_LINE;
using e2e::USAGE_LINE;

// Tests in a loop call fake::reset and start() before each case; call_main clears result and
// status first, so after it one of them tells how main ended, and finish can then fill status from
// the returned value.
class Copy : public FakeTest {
 protected:
  void SetUp() override {
    FakeTest::SetUp();
    // The stream layer is set up again on the platform that FakeTest::SetUp has just made fresh.
    start();
  }

  // Start-up as far as the stream layer goes; stdout on the console unless
  // the test redirects it first (then it calls start() again after reset).
  void start() {
    dosrt::_setupio();
    // The calls _setupio made for the standard handles are dropped, so counts such as
    // fake::count("open_file") and path_calls see only what main did.
    fake::forget_calls();
  }

  // Calls main with the command's name and `args`; `result` is main's
  // result when it returns, `status` the exit status when it ended the
  // process itself.
  void call_main(std::vector<std::string> args) {
    // argv[0] is the command's name and argc counts it, so a copy of in.txt to out.txt passes argc
    // 3.
    args.insert(args.begin(), "C:\\DOSCOPY.EXE");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // argv ends in a null pointer as in C, which args.size() does not count.
    argv.push_back(nullptr);
    // Cleared so a value from an earlier case in the same test cannot pass for this call's.
    result.reset();
    status.reset();
    try {
      result = dosrt::main(static_cast<int16_t>(args.size()), argv.data(), nullptr);
    } catch (const fake::Terminated& t) {
      status = t.status;
    }
  }

  // The whole process as start-up runs it: exit(main(...)).
  void run(std::vector<std::string> args) {
    call_main(std::move(args));
    // When main ended the process itself, status is already set and exit is not called a second
    // time.
    if (result) finish(*result);
  }

  void finish(int16_t value) {
    try {
      // The fake's exit throws Terminated instead of ending the test; a main result of -1 comes
      // back as status 255, as the tests below expect.
      dosrt::exit(value);
    } catch (const fake::Terminated& t) {
      status = t.status;
    }
  }

  // Calls that touched a path other than through a handle.
  int path_calls(const std::string& path) {
    int n = 0;
    for (const fake::Call& c : fake::calls()) {
      // same_file is left out, so asking whether two paths name one file does not count as
      // touching a path.
      if (c.path == path && c.op != "same_file") ++n;
    }
    return n;
  }

  std::optional<int16_t> result;
  std::optional<int> status;
};

TEST_F(Copy, WrongArgumentCountPrintsUsageAndTouchesNoFile) {
  // Zero, one and three arguments: each must be refused before any path is looked at.
  const std::vector<std::vector<std::string>> cases = {{}, {"in.txt"}, {"in.txt", "out.txt", "extra"}};
  for (const auto& args : cases) {
    fake::reset();
    fake::add_file("in.txt", "source");
    fake::add_file("out.txt", "destination");
    start();
    call_main(args);
    ASSERT_TRUE(status.has_value()) << args.size() << " arguments: main must not return";
    EXPECT_EQ(*status, REFUSED);
    EXPECT_EQ(fake::console(1), USAGE_LINE);
    EXPECT_EQ(fake::count("get_attributes") + fake::count("open_file") + fake::count("create_file"), 0) << record();
    EXPECT_EQ(fake::contents("in.txt"), "source");
    EXPECT_EQ(fake::contents("out.txt"), "destination");
    // The exit hook for open streams was never swapped in, because no stream was opened.
    EXPECT_EQ(_exitfopen, &_exitnop) << "no stream was opened";
  }
}

TEST_F(Copy, UsageMessageReachesARedirectedStdoutAtExit) {
  fake::reset();
  // Redirected before start(), so _setupio finds a file on handle 1; the usage line must be in
  // that file once the process has ended.
  fake::redirect(1, "stdout.txt");
  start();
  call_main({"only-one"});
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, REFUSED);
  EXPECT_EQ(fake::contents("stdout.txt"), USAGE_LINE);
}

TEST_F(Copy, MissingSourcePrintsInfileAndLeavesDestinationAlone) {
  fake::add_file("out.txt", "keep me");
  call_main({"none.txt", "out.txt"});
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, REFUSED);
  EXPECT_EQ(fake::console(1), NO_INFILE_LINE);
  EXPECT_EQ(fake::contents("out.txt"), "keep me");
  // The source is checked first, so a missing one stops main before the destination's path is used
  // at all.
  EXPECT_EQ(path_calls("out.txt"), 0) << record();

  // With a destination that does not exist, the refusal must not create it either.
  fake::reset();
  start();
  call_main({"none.txt", "new.txt"});
  EXPECT_EQ(status, REFUSED);
  EXPECT_EQ(fake::console(1), NO_INFILE_LINE);
  EXPECT_FALSE(fake::exists("new.txt"));
}

TEST_F(Copy, DestinationOpenFailureLeavesSourceToExitProcessing) {
  fake::add_file("in.txt", "data\n");
  call_main({"in.txt", "nodir/out.txt"});
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, REFUSED);
  EXPECT_EQ(fake::console(1), NO_OUTFILE_LINE);
  EXPECT_FALSE(fake::exists("nodir/out.txt"));
  // The source was closed by exit processing (_xfclose), after the message.
  EXPECT_FALSE(fake::handle_open(5));
  // The stream slot for handle 5 is marked free as well as the handle being closed.
  EXPECT_EQ(_streams[5].fd, -1);
  const auto& all = fake::calls();
  auto message = std::find_if(all.begin(), all.end(), [](const fake::Call& c) { return c.op == "write_handle"; });
  auto close_in = std::find_if(all.begin(), all.end(),
                               [](const fake::Call& c) { return c.op == "close_handle" && c.handle == 5; });
  auto end = std::find_if(all.begin(), all.end(), [](const fake::Call& c) { return c.op == "terminate"; });
  ASSERT_NE(close_in, all.end()) << record();
  // Order matters: the message is written first, then exit processing closes the source, then the
  // process ends.
  EXPECT_LT(message, close_in);
  EXPECT_LT(close_in, end);
  EXPECT_EQ(fake::contents("in.txt"), "data\n");
  EXPECT_EQ(fake::live_blocks(), 0);
}

TEST_F(Copy, ReadOnlyDestinationKeepsItsContents) {
  fake::add_file("in.txt", "new\n");
  fake::add_file("ro.txt", "old", fake::ATTR_READ_ONLY);
  call_main({"in.txt", "ro.txt"});
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, REFUSED);
  EXPECT_EQ(fake::console(1), NO_OUTFILE_LINE);
  EXPECT_EQ(fake::contents("ro.txt"), "old");
}

TEST_F(Copy, DestinationWithoutHeapIsCreatedEmptyAndRefused) {
  fake::add_file("in.txt", "data\n");
  fake::add_file("out.txt", "old");
  fake::heap_fail_after(1);  // the source's buffer, not the destination's
  call_main({"in.txt", "out.txt"});
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, REFUSED);
  EXPECT_EQ(fake::console(1), NO_OUTFILE_LINE);
  // The destination was already created empty when its buffer could not be had, so it is left as
  // an empty file, not as its old text.
  EXPECT_TRUE(fake::is_file("out.txt"));
  EXPECT_EQ(fake::contents("out.txt"), "");
  EXPECT_EQ(fake::open_handles(), 0) << "source, destination and standard handles closed";
  EXPECT_EQ(fake::live_blocks(), 0);
}

TEST_F(Copy, SamePathIsRefusedAndTheFileUnchanged) {
  fake::add_file("a.txt", "precious\n");
  call_main({"a.txt", "a.txt"});
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, REFUSED);
  EXPECT_EQ(fake::console(1), NO_OUTFILE_LINE);
  EXPECT_EQ(fake::contents("a.txt"), "precious\n");
  EXPECT_EQ(fake::count("create_file"), 0);
  EXPECT_EQ(fake::count("write_handle", 5), 0);
  // One open_file call: the destination was never opened, created or written.
  EXPECT_EQ(fake::calls("open_file").size(), 1u) << "only the source was opened\n" << record();
}

TEST_F(Copy, SameFileUnderAnotherNameIsRefused) {
  fake::add_file("a.txt", "precious\n");
  // The two paths differ, so only the same-file check can catch that they are one file.
  fake::alias("link.txt", "a.txt");
  call_main({"a.txt", "link.txt"});
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, REFUSED);
  EXPECT_EQ(fake::console(1), NO_OUTFILE_LINE);
  EXPECT_EQ(fake::contents("a.txt"), "precious\n");
}

TEST_F(Copy, NormalCopiesMatchTheModel) {
  // A fixed seed keeps the 5000-byte source the same on every run.
  std::mt19937 rng(7);
  std::vector<std::string> sources = {
      "",
      "abc",
      "one\ntwo\nthree\n",
      "one\r\ntwo\r\n",
      "a\rb",
      "text\x1a" "after",
      "ends in ctrl-z\x1a",
      std::string("\x00\xff mid \xff", 8),
      "last is ff\xff",
      std::string(513, 'x'),
      std::string(1024, '\n'),
  };
  std::string big;
  // LF appears twice, so line ends are about twice as common as any other byte.
  const char alphabet[] = {'a', 'b', '\r', '\n', '\n', '\x00', '\xff', ' '};
  for (int i = 0; i < 5000; ++i) big += alphabet[rng() % sizeof alphabet];
  sources.push_back(big);

  for (size_t i = 0; i < sources.size(); ++i) {
    for (bool chunked : {false, true}) {
      fake::reset();
      fake::add_file("in.txt", sources[i]);
      fake::add_file("out.txt", "former destination contents");
      start();
      // Each source gets its own read size, 3 + i bytes (3 to 14), so CRs, Ctrl-Zs and LFs fall at
      // different places against the reads' ends, a CR as a read's last byte among them.
      if (chunked) fake::read_limit(5, static_cast<uint16_t>(3 + i));
      call_main({"in.txt", "out.txt"});
      ASSERT_TRUE(result.has_value()) << "source " << i;
      EXPECT_EQ(*result, 0) << "source " << i;
      EXPECT_EQ(fake::contents("out.txt"), e2e::expected_copy(sources[i])) << "source " << i << " chunked " << chunked;
      EXPECT_EQ(fake::contents("in.txt"), sources[i]);
      EXPECT_EQ(fake::console(1), "");
      EXPECT_FALSE(fake::handle_open(5));
      EXPECT_FALSE(fake::handle_open(6));
      // Source and destination buffers are freed by now; standard input's stays until exit.
      EXPECT_EQ(fake::live_blocks(), 1) << "only standard input's buffer";
      finish(*result);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(fake::live_blocks(), 0);
      EXPECT_EQ(fake::bad_frees(), 0);
    }
  }
}

TEST_F(Copy, EachRefillIsOneReadOf512) {
  fake::add_file("in.txt", std::string(1100, 'c'));
  call_main({"in.txt", "out.txt"});
  ASSERT_EQ(result, 0);
  // 1100 bytes: two full reads, a third that returns the last 76 bytes, and a fourth that returns
  // 0 and ends the copy, each asking for 512.
  EXPECT_EQ(fake::read_sizes(5), (std::vector<int32_t>{512, 512, 512, 512}));
}

TEST_F(Copy, EmptySourceGivesEmptyDestination) {
  fake::add_file("in.txt", "");
  run({"in.txt", "new.txt"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(fake::is_file("new.txt"));
  EXPECT_EQ(fake::contents("new.txt"), "");
  EXPECT_EQ(fake::attributes("new.txt"), 0);
}

TEST_F(Copy, ReadErrorEndsTheCopyWithMinusOneAndKeepsWhatWasCopied) {
  std::string source(2000, 'r');
  fake::add_file("in.txt", source);
  fake::fail_read(5, 30, 2);  // the second refill
  call_main({"in.txt", "out.txt"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, -1);
  // Only the first refill's 512 bytes reached the destination before the failed read.
  EXPECT_EQ(fake::contents("out.txt"), std::string(512, 'r'));
  EXPECT_EQ(fake::console(1), "") << "no message";
  EXPECT_FALSE(fake::handle_open(5));
  EXPECT_FALSE(fake::handle_open(6));
  finish(*result);
  EXPECT_EQ(status, 255);
}

// Whether space comes back after the failure or not, nothing more is written:
// the destination stays a prefix of the whole copy, and the source is read
// no further.
TEST_F(Copy, FirstFailedWriteEndsTheCopyWithMinusOne) {
  // kept is how many bytes the destination must hold afterwards; reads is how many read calls the
  // source must have seen.
  struct Case {
    const char* what;
    std::function<void()> fault;
    size_t kept;
    int reads;
  } cases[] = {
      {"write error, then the disk takes writes again", [] { fake::fail_write(6, 29, 5); }, 512, 3},
      {"first write of all fails", [] { fake::fail_write(6, 29); }, 0, 2},
      {"disk full in the second flush", [] { fake::limit_size("out.txt", 700); }, 700, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    fake::add_file("in.txt", std::string(3000, 'd'));
    start();
    c.fault();
    call_main({"in.txt", "out.txt"});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, -1);
    EXPECT_EQ(fake::contents("out.txt"), std::string(c.kept, 'd'));
    EXPECT_EQ(fake::count("read_handle", 5), c.reads) << record();
    auto writes = fake::calls("write_handle");
    ASSERT_FALSE(writes.empty());
    // The last write either failed with a code or wrote fewer bytes than it was asked to, so no
    // write followed the failure.
    EXPECT_TRUE(writes.back().code != 0 || writes.back().result < writes.back().arg)
        << "nothing written after the failure\n" << record();
    EXPECT_FALSE(fake::handle_open(5));
    EXPECT_FALSE(fake::handle_open(6));
    finish(*result);
    EXPECT_EQ(status, 255);
  }
}

TEST_F(Copy, FailedWriteToADeviceDestinationCounts) {
  fake::add_file("in.txt", "one\ntwo\n");
  fake::add_device("PRN");
  fake::fail_write(6, 29);
  run({"in.txt", "PRN"});
  EXPECT_EQ(result, -1);
  EXPECT_EQ(status, 255);
  // A single write on handle 6: after it fails, nothing more of the source is written.
  EXPECT_EQ(fake::count("write_handle", 6), 1) << "the copy stopped at the failed line\n" << record();
  EXPECT_EQ(fake::console(1), "");
}

// Typing into a terminal that is also the destination: what was typed so far
// must show before the copy waits for more, line end or not.
TEST_F(Copy, DeviceDestinationShowsAPartialLineBeforeTheNextRead) {
  fake::add_device("AUX", "abc");
  // Two bytes a read, so "abc" comes as "ab" and then "c"; "ab" must be written to AUX before the
  // second read.
  fake::read_limit(5, 2);
  run({"AUX", "AUX"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fake::device_output("AUX"), "abc");
  const auto& log = fake::calls();
  int reads = 0;
  bool shown = false;
  for (const auto& call : log) {
    if (call.op == "write_handle" && call.handle == 6 && call.data == "ab") shown = true;
    // Checked when the second read on handle 5 starts, after "ab" came in.
    if (call.op == "read_handle" && call.handle == 5 && ++reads == 2) {
      EXPECT_TRUE(shown) << "\"ab\" was still held when the copy read again\n" << record();
    }
  }
  EXPECT_GE(reads, 2) << record();
}

TEST_F(Copy, DeviceNamedAsBothEndsCopiesLikeAnyDevice) {
  fake::add_device("AUX", "from the device\n");
  run({"AUX", "AUX"});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fake::console(1), "");
  // The LF is written as CR LF to a device as well.
  EXPECT_EQ(fake::device_output("AUX"), "from the device\r\n");
}

TEST_F(Copy, DestinationThatCannotBeEmptiedIsRefused) {
  fake::add_file("in.txt", "new\n");
  fake::add_file("out.txt", "OLD CONTENT THAT IS LONGER\n");
  fake::fail("write_handle", 5, 6);
  call_main({"in.txt", "out.txt"});
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, REFUSED);
  EXPECT_EQ(fake::console(1), NO_OUTFILE_LINE);
  // The old, longer text is all still there, so the refusal came before anything of it was cut or
  // overwritten.
  EXPECT_EQ(fake::contents("out.txt"), "OLD CONTENT THAT IS LONGER\n");
}

TEST_F(Copy, FailedFinalFlushGivesMinusOneAndExitClosesTheDestination) {
  fake::add_file("in.txt", std::string(300, 'f'));
  // 300 bytes with no LF fit in one 512-byte buffer, so the only write is the flush in fclose, and
  // only 100 bytes of it land.
  fake::limit_size("out.txt", 100);
  call_main({"in.txt", "out.txt"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, -1);
  EXPECT_TRUE(fake::handle_open(6)) << "fclose failed: the destination stays open";
  EXPECT_FALSE(fake::handle_open(5));
  fake::forget_calls();
  finish(*result);
  EXPECT_EQ(status, 255);
  EXPECT_FALSE(fake::handle_open(6));
  // Exit closes the destination without trying the unwritten bytes again.
  EXPECT_EQ(fake::count("write_handle", 6), 0) << record();
  EXPECT_EQ(fake::contents("out.txt"), std::string(100, 'f'));
}

TEST_F(Copy, FailedDestinationCloseGivesMinusOne) {
  fake::add_file("in.txt", "abc\n");
  // The data is already written when the close fails, so the contents are whole but the result is
  // still -1.
  fake::fail_close(6);
  run({"in.txt", "out.txt"});
  EXPECT_EQ(result, -1);
  EXPECT_EQ(status, 255);
  EXPECT_EQ(fake::contents("out.txt"), "abc\r\n");
}

}  // namespace
