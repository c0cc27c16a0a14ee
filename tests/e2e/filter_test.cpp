// doscopy as a filter: a pipe at either end. What it gathers for a pipe or a
// device reaches the reader whenever the source waits, at exit and at an
// ending signal, so a reader at the other end holds all but the output
// stream's buffer while the source waits; a reader that goes away ends the
// copy with 255, never with SIGPIPE.
//
// Both ends are FIFOs here, played by a driver process forked in the
// command's child before the exec: it feeds the source, reads the
// destination as a pipeline's next command would, and acts once what it
// read has stopped growing. It holds the destination's reading end from
// before the exec, since a FIFO destination needs its reader already there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "e2e/sandbox.h"
#include "e2e/text_model.h"

namespace e2e {
namespace {

// The output stream's buffer: 512 characters, at most 1,024 bytes once each
// LF becomes CR LF.
constexpr long kStreamBuffer = 1024;

void write_all(int fd, const std::string& bytes) {
  for (size_t at = 0; fd >= 0 && at < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

void put(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  write_all(fd, bytes);
  ::close(fd);
}

// Reads what is there within `ms` milliseconds; false at the end.
bool read_some(int fd, std::string* into, int ms) {
  struct pollfd p = {fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return true;
  char buffer[65536];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  into->append(buffer, static_cast<size_t>(n));
  return true;
}

// Writes `bytes` into the source while reading what comes out, as the two
// ends of a pipeline run side by side; stops early when the source's reader
// has gone. The reader goes away once it has `enough` (head -c).
void pump(int source, const std::string& bytes, int* reader, std::string* into, size_t enough = SIZE_MAX) {
  size_t at = 0;
  while (at < bytes.size()) {
    struct pollfd p[2] = {{source, POLLOUT, 0}, {*reader, POLLIN, 0}};
    if (::poll(p, 2, 1000) < 0) return;
    if (p[1].revents & (POLLIN | POLLHUP)) read_some(*reader, into, 0);
    if (*reader >= 0 && into->size() >= enough) {
      ::close(*reader);
      *reader = -1;
    }
    if (p[0].revents & POLLERR) return;
    if (p[0].revents & POLLOUT) {
      ssize_t n = ::write(source, bytes.data() + at, std::min<size_t>(bytes.size() - at, 65536));
      if (n < 0 && errno != EAGAIN) return;
      if (n > 0) at += static_cast<size_t>(n);
    }
  }
}

enum class Then { Finish, Signal, GoAway };

struct Plan {
  std::string sent;   // into the source before the driver waits
  std::string rest;   // then, for Finish
  Then then = Then::Finish;
  int signal = SIGTERM;
  size_t take = 0;    // GoAway: bytes read before the reader goes
  const char* program = DOSCOPY_PATH;
};

struct Seen {
  Outcome outcome;
  long while_waiting = -1;  // what the reader held once it stopped growing
  std::string bytes;        // everything the reader got
};

Seen filter_case(const Sandbox& box, const Plan& plan) {
  const std::string in = box / "in", out = box / "out", got = box / "got", seen = box / "seen",
                    done = box / "done";
  for (const std::string& p : {in, out, got, seen, done}) ::unlink(p.c_str());
  EXPECT_EQ(::mkfifo(in.c_str(), 0644), 0);
  EXPECT_EQ(::mkfifo(out.c_str(), 0644), 0);
  const long least = static_cast<long>(expected_copy(plan.sent).size()) - kStreamBuffer;
  Options o;
  o.program = plan.program;
  o.in_child = [&plan, in, out, got, seen, done, least] {
    struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::alarm(60);
    int reader = ::open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (::fork() != 0) return;
    ::signal(SIGPIPE, SIG_IGN);
    std::string read_so_far;
    int source = ::open(in.c_str(), O_WRONLY);
    ::fcntl(source, F_SETFL, O_NONBLOCK);
    if (plan.then == Then::GoAway) {
      // No pause: the reader takes what it wants and goes.
      pump(source, plan.sent + plan.rest, &reader, &read_so_far, plan.take);
      ::close(source);
      put(seen, std::to_string(read_so_far.size()));
      put(got, read_so_far);
      put(done, "");
      ::_exit(0);
    }
    pump(source, plan.sent, &reader, &read_so_far);
    // Until it holds what came but the stream buffer and stops growing.
    for (int i = 0; i < 400; ++i) {
      size_t before = read_so_far.size();
      read_some(reader, &read_so_far, 50);
      if (static_cast<long>(read_so_far.size()) >= least && read_so_far.size() == before) break;
    }
    put(seen, std::to_string(read_so_far.size()));
    switch (plan.then) {
      case Then::Finish:
        pump(source, plan.rest, &reader, &read_so_far);
        ::close(source);
        break;
      case Then::Signal:
        ::kill(::getppid(), plan.signal);
        break;
      case Then::GoAway:
        break;
    }
    while (reader >= 0 && read_some(reader, &read_so_far, 1000)) {
    }
    if (plan.then == Then::Signal) ::close(source);
    put(got, read_so_far);
    put(done, "");
    ::_exit(0);
  };
  Seen s;
  s.outcome = box.run({"in", "out"}, o);
  for (int i = 0; i < 1000 && !fs::exists(done); ++i) ::usleep(10000);
  s.while_waiting = std::stol("0" + read_file(seen));
  s.bytes = read_file(got);
  return s;
}

std::string lines_from(int first, int last) { return numbered_lines(last).substr(numbered_lines(first).size()); }

// A person watching `slow-producer | doscopy /dev/stdin /dev/stdout | less`
// sees the lines as they come; when the source goes on, the copy ends whole.
TEST(PipeDestination, HoldsWhatCameWhileTheSourceWaits) {
  Sandbox box;
  Plan plan;
  plan.sent = numbered_lines(1300);
  plan.rest = lines_from(1300, 2000);
  Seen s = filter_case(box, plan);
  EXPECT_EQ(s.outcome.status, 0);
  EXPECT_EQ(s.bytes, expected_copy(plan.sent + plan.rest));
  EXPECT_GE(s.while_waiting, static_cast<long>(expected_copy(plan.sent).size()) - kStreamBuffer)
      << "held back while the source waited";
}

// A source whose lines end with a CR alone (a progress meter, a serial
// line) and that stops on one: what came before the CR is not held back
// with it. The copy's bytes stay as they are.
TEST(PipeDestination, ASourceThatStopsOnACrHoldsBackOnlyTheStreamBuffer) {
  Sandbox box;
  Plan plan;
  plan.sent = "\r" + std::string(1022, '\n') + "\r";
  plan.rest = "\nlast line\n";
  Seen s = filter_case(box, plan);
  EXPECT_EQ(s.outcome.status, 0);
  EXPECT_EQ(s.bytes, expected_copy(plan.sent + plan.rest));
  EXPECT_GE(s.while_waiting, 2044 - kStreamBuffer) << "held back while the source waited";
}

class PipeDestinationSignal : public ::testing::TestWithParam<int> {};

// An ending signal while the source waits: the reader gets everything but
// the stream buffer, and the command ends by that signal.
TEST_P(PipeDestinationSignal, KeepsAllButTheStreamBuffer) {
  Sandbox box;
  Plan plan;
  plan.sent = numbered_lines(1300);
  plan.then = Then::Signal;
  plan.signal = GetParam();
  const std::string want = expected_copy(plan.sent);
  Seen s = filter_case(box, plan);
  EXPECT_EQ(s.outcome.signal, plan.signal) << "status " << s.outcome.status;
  EXPECT_TRUE(is_prefix(s.bytes, want)) << first_difference(s.bytes, want);
  EXPECT_GE(static_cast<long>(s.bytes.size()), static_cast<long>(want.size()) - kStreamBuffer);
}

INSTANTIATE_TEST_SUITE_P(Signals, PipeDestinationSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& each) { return std::string(::sigabbrev_np(each.param)); });

// `doscopy big /dev/stdout | head -c 100`: the reader goes away; the copy
// ends with 255, not by SIGPIPE, and no byte came twice.
TEST(PipeDestination, AReaderThatGoesAwayEndsTheCopyWith255) {
  Sandbox box;
  Plan plan;
  plan.sent = numbered_lines(1300);
  plan.rest = lines_from(1300, 200000);
  plan.then = Then::GoAway;
  plan.take = 100000;
  Seen s = filter_case(box, plan);
  EXPECT_EQ(s.outcome.signal, 0);
  EXPECT_EQ(s.outcome.status, 255);
  const std::string want = expected_copy(plan.sent + plan.rest);
  EXPECT_GE(s.bytes.size(), plan.take);
  EXPECT_TRUE(is_prefix(s.bytes, want)) << first_difference(s.bytes, want);
}

// A pipe at both ends, fed in bursts of every size: the copy is the same
// bytes as the build that hands every piece to the host at once.
TEST(PipeAtBothEnds, CopiesAsWritingThroughDoes) {
  Sandbox box;
  std::string text;
  for (int i = 0; text.size() < (3u << 20); ++i) {
    text += "line " + std::to_string(i) + (i % 7 == 0 ? "\r\n" : i % 11 == 0 ? "\r" : "\n");
  }
  Plan plan;
  plan.sent = text.substr(0, 40000);
  plan.rest = text.substr(40000);
  Seen gathering = filter_case(box, plan);
  plan.program = DOSCOPY_THROUGH_PATH;
  Seen through = filter_case(box, plan);
  EXPECT_EQ(gathering.outcome.status, 0);
  EXPECT_EQ(through.outcome.status, 0);
  EXPECT_EQ(gathering.bytes, expected_copy(text));
  EXPECT_EQ(gathering.bytes, through.bytes);
}

// The standard output, named: a new open of the pipe the shell made.
TEST(PipeDestination, DevStdoutCopiesWhole) {
  Sandbox box;
  const std::string text = numbered_lines(100000);
  box.put("src", text);
  Options o;
  o.stdout_to = Stdout::Pipe;
  Outcome r = box.run({"src", "/dev/stdout"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected_copy(text));
}

}  // namespace
}  // namespace e2e
