// Hostile surroundings: no descriptors left, a FIFO for a destination, a
// source that disappears mid-copy. Whatever happens, no file but the
// destination may change.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "e2e/sandbox.h"
#include "e2e/text_model.h"

namespace e2e {
namespace {

void limit_descriptors(rlim_t n) {
  struct rlimit r = {n, n};
  ::setrlimit(RLIMIT_NOFILE, &r);
}

TEST(Faults, NoDescriptorForTheDestination) {
  Sandbox box;
  box.put("src", "abc\n");
  box.put("dst", "kept\n");
  auto before = snapshot(box.work());
  Options o;
  // One descriptor beyond the standard three: the loader needs it to start
  // the program, then the source takes it.
  o.in_child = [] { limit_descriptors(4); };
  Outcome r = box.run({"src", "dst"}, o);
  EXPECT_EQ(r.status, dosrt::REFUSED);
  EXPECT_EQ(r.out, NO_OUTFILE_LINE);
  EXPECT_EQ(snapshot(box.work()), before);
}

TEST(Faults, FifoWithoutReaderIsRefusedAtOnce) {
  Sandbox box;
  box.put("src", "abc\n");
  ASSERT_EQ(::mkfifo((box.work() / "fifo").c_str(), 0644), 0);
  Outcome r = box.run({"src", "fifo"});
  EXPECT_EQ(r.status, dosrt::REFUSED);
  EXPECT_EQ(r.out, NO_OUTFILE_LINE);
  EXPECT_EQ(box.get("src"), "abc\n");
}

TEST(Faults, FifoWithReaderReceivesTheCopy) {
  Sandbox box;
  const std::string source = numbered_lines(3000);
  box.put("src", source);
  const fs::path fifo = box.work() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The reader is there before the command opens its end.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ::fcntl(reader, F_SETFL, 0);
  std::string received;
  std::thread drain([&] {
    char chunk[4096];
    // Wait for the writer (a few seconds at most), then read until it closes.
    for (int idle = 0; idle < 5000;) {
      ssize_t n = ::read(reader, chunk, sizeof chunk);
      if (n > 0) {
        received.append(chunk, static_cast<size_t>(n));
      } else if (n == 0 && !received.empty()) {
        break;
      } else if (n == 0) {
        ::usleep(1000);
        ++idle;
      } else if (errno != EINTR) {
        break;
      }
    }
  });
  Outcome r = box.run({"src", "fifo"});
  drain.join();
  ::close(reader);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(received, expected_copy(source));
}

TEST(Faults, SourceRemovedWhileOpenIsStillCopiedWhole) {
  Sandbox box;
  const std::string source = numbered_lines(200000);
  box.put("src", source);
  const fs::path src = box.work() / "src";
  // Gone from the directory while the copy runs: the open file keeps its data.
  std::thread remover([&] {
    for (int i = 0; i < 2000 && fs::exists(box.work() / "dst") == false; ++i) ::usleep(200);
    ::unlink(src.c_str());
  });
  Outcome r = box.run({"src", "dst"});
  remover.join();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(box.get("dst"), expected_copy(source));
}

TEST(Faults, SourceCutShortWhileCopyingEndsTheCopyWhereItWas) {
  Sandbox box;
  const std::string source = numbered_lines(400000);
  box.put("src", source);
  const fs::path src = box.work() / "src";
  int cut = -1;
  std::thread cutter([&] {
    for (int i = 0; i < 2000 && !fs::exists(box.work() / "dst"); ++i) ::usleep(200);
    cut = ::truncate(src.c_str(), 100000);
  });
  Outcome r = box.run({"src", "dst"});
  cutter.join();
  ASSERT_EQ(cut, 0) << "the source was never cut: nothing here was tested";
  EXPECT_EQ(r.status, 0);
  // Whatever was read before the cut, and nothing invented.
  std::string got = box.get("dst");
  std::string whole = expected_copy(source);
  EXPECT_EQ(whole.compare(0, got.size(), got), 0);
  EXPECT_GE(got.size(), expected_copy(source.substr(0, 100000)).size() - 1);
}

}  // namespace
}  // namespace e2e
