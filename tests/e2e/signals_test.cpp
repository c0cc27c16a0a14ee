// A copy that waits for its source, or that a signal stops, keeps what it
// wrote: while it waits, and after Ctrl-C, TERM, HUP or QUIT, the
// destination holds everything but the output stream's own buffer, the
// command ends by the signal that stopped it, and it keeps no fewer bytes
// than the build that hands every piece to the host at once.
//
// In each case a driver process, forked in the command's child before the
// exec, plays the outside world: it feeds the source, waits until the
// destination stops growing, then acts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "e2e/sandbox.h"
#include "e2e/text_model.h"

namespace e2e {
namespace {

// The output stream's buffer: 512 characters, at most 1,024 bytes once each
// LF becomes CR LF.
constexpr long STREAM_BUFFER = 1024;

long size_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Until the file holds `least` bytes and has stopped growing, 20 s at most.
long settled_size(const std::string& path, long least) {
  long last = -1;
  for (int i = 0; i < 2000; ++i) {
    long now = size_of(path);
    if (now >= least && now == last) return now;
    last = now;
    ::usleep(now >= least ? 50000 : 10000);
  }
  return size_of(path);
}

void write_all(int fd, const std::string& bytes) {
  for (size_t at = 0; fd >= 0 && at < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

void no_core() {
  struct rlimit none = {0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

const char* const PROGRAMS[] = {DOSCOPY_PATH, DOSCOPY_THROUGH_PATH};
const char* const PROGRAM_NAMES[] = {"doscopy", "writing through"};

struct Kept {
  Outcome outcome;
  long seen = -1;  // the destination's size when the driver acted
  std::string bytes;
};

// --- A FIFO source that pauses ------------------------------------------------

// The driver writes `sent` into the FIFO, waits until the copy of it is on
// disk but for the stream buffer, notes the size in `note`, then sends
// `signal` (0: sends `rest` and closes the FIFO instead).
Kept fifo_case(const Sandbox& box, const char* program, const std::string& sent, int signal,
               const std::string& rest = "") {
  const std::string fifo = box / "fifo", dst = box / "dst", note = box / "seen";
  ::unlink(fifo.c_str());
  ::unlink(dst.c_str());
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const long least = static_cast<long>(expected_copy(sent).size()) - STREAM_BUFFER;
  Options o;
  o.program = program;
  o.in_child = [fifo, dst, note, sent, rest, signal, least] {
    no_core();
    ::alarm(60);
    if (::fork() != 0) return;
    int fd = ::open(fifo.c_str(), O_WRONLY);
    write_all(fd, sent);
    long seen = settled_size(dst, least);
    write_all(::open(note.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), std::to_string(seen));
    if (signal != 0) {
      ::kill(::getppid(), signal);
      ::sleep(1);  // the writer stays until the signal has done its work
    } else {
      write_all(fd, rest);
    }
    ::_exit(0);
  };
  Kept k;
  k.outcome = box.run({"fifo", "dst"}, o);
  k.seen = std::stol("0" + read_file(note));
  k.bytes = read_file(dst);
  return k;
}

struct SignalCase {
  const char* name;
  int signal;
  int lines;  // of the source sent before the signal
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class FifoSource : public ::testing::TestWithParam<SignalCase> {};

TEST_P(FifoSource, ASignalKeepsAllButTheStreamBuffer) {
  const SignalCase& c = GetParam();
  const std::string sent = numbered_lines(c.lines);
  const std::string want = expected_copy(sent);
  Sandbox box;
  long kept[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(PROGRAM_NAMES[i]);
    Kept k = fifo_case(box, PROGRAMS[i], sent, c.signal);
    EXPECT_EQ(k.outcome.signal, c.signal) << "status " << k.outcome.status;
    EXPECT_TRUE(is_prefix(k.bytes, want)) << first_difference(k.bytes, want);
    EXPECT_GE(static_cast<long>(k.bytes.size()), static_cast<long>(want.size()) - STREAM_BUFFER);
    kept[i] = static_cast<long>(k.bytes.size());
  }
  std::printf("[ measure  ] %s after %zu bytes sent (%zu to write): kept %ld, writing through %ld\n", c.name,
              sent.size(), want.size(), kept[0], kept[1]);
  EXPECT_GE(kept[0] + STREAM_BUFFER, kept[1]);
}

INSTANTIATE_TEST_SUITE_P(Signals, FifoSource,
                         ::testing::Values(SignalCase{"INT", SIGINT, 1300}, SignalCase{"TERM", SIGTERM, 1300},
                                           SignalCase{"HUP", SIGHUP, 1300}, SignalCase{"QUIT", SIGQUIT, 1300},
                                           SignalCase{"TERM_after_several_buffers", SIGTERM, 9000}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// While the source pauses, the destination already holds what came; when
// the source goes on, the copy ends whole.
TEST(FifoSourcePausing, ShowsWhatCameWhileItWaits) {
  const std::string sent = numbered_lines(1300);
  const std::string rest = numbered_lines(2000).substr(sent.size());
  Sandbox box;
  Kept k = fifo_case(box, DOSCOPY_PATH, sent, 0, rest);
  EXPECT_EQ(k.outcome.status, 0);
  EXPECT_EQ(k.bytes, expected_copy(sent + rest));
  EXPECT_GE(k.seen, static_cast<long>(expected_copy(sent).size()) - STREAM_BUFFER) << "held back while waiting";
}

// --- Lines typed at a terminal, then the interrupt key ---------------------------

// The command's child becomes a session of its own on a new pseudo-terminal,
// in its canonical mode with signals on, as a shell's terminal is, and
// copies /dev/tty; the driver types into the other side.
Kept typed_case(const Sandbox& box, const char* program, const std::string& typed) {
  const std::string dst = box / "notes.txt", note = box / "seen";
  ::unlink(dst.c_str());
  const long least = static_cast<long>(expected_copy(typed).size()) - STREAM_BUFFER;
  Options o;
  o.program = program;
  o.in_child = [dst, note, typed, least] {
    ::alarm(60);
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) ::_exit(123);
    const char* name = ::ptsname(master);
    if (name == nullptr || ::setsid() < 0) ::_exit(124);
    int side = ::open(name, O_RDWR);  // the session's controlling terminal
    if (side < 0) ::_exit(125);
    ::ioctl(side, TIOCSCTTY, 0);
    struct termios t;
    ::tcgetattr(side, &t);
    t.c_lflag |= ICANON | ISIG;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(side, TCSANOW, &t);
    if (::fork() == 0) {
      ::setpgid(0, 0);  // out of the foreground: the interrupt is not for the driver
      ::close(side);
      write_all(master, typed);
      long seen = settled_size(dst, least);
      write_all(::open(note.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), std::to_string(seen));
      write_all(master, std::string(1, static_cast<char>(t.c_cc[VINTR])));
      ::sleep(1);
      ::_exit(0);
    }
    ::close(master);
    ::dup2(side, 0);
    ::close(side);
  };
  Kept k;
  k.outcome = box.run({"/dev/tty", "notes.txt"}, o);
  k.seen = std::stol("0" + read_file(note));
  k.bytes = read_file(dst);
  return k;
}

TEST(Terminal, TheInterruptKeyKeepsTheLinesTyped) {
  const std::string typed = numbered_lines(120);
  const std::string want = expected_copy(typed);
  Sandbox box;
  long kept[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(PROGRAM_NAMES[i]);
    Kept k = typed_case(box, PROGRAMS[i], typed);
    EXPECT_EQ(k.outcome.signal, SIGINT) << "status " << k.outcome.status;
    EXPECT_TRUE(is_prefix(k.bytes, want)) << first_difference(k.bytes, want);
    EXPECT_GE(static_cast<long>(k.bytes.size()), static_cast<long>(want.size()) - STREAM_BUFFER);
    kept[i] = static_cast<long>(k.bytes.size());
  }
  std::printf("[ measure  ] %zu bytes typed (%zu to write), then the interrupt key: kept %ld, writing through %ld\n",
              typed.size(), want.size(), kept[0], kept[1]);
  EXPECT_GE(kept[0] + STREAM_BUFFER, kept[1]);
}

// --- A large file, stopped mid-way ----------------------------------------------

bool stopped(pid_t pid) {
  std::string stat;
  try {
    stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  } catch (const std::exception&) {
    return false;
  }
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

// Here the source never waits, so what is gathered when the signal comes
// goes out in its handler. The driver stops the copy mid-way, notes what
// the destination holds, sends the signal and lets the copy go on: it must
// end by that signal with an exact beginning of the copy, no shorter than
// the noted size, and longer whenever anything was gathered.
TEST(LargeFile, ASignalMidwayLeavesAnExactPrefix) {
  Sandbox box;
  std::string source;
  const std::string line = "a line of a large file, stopped somewhere in the middle\n";
  while (source.size() < (24u << 20)) source += line;
  box.put("src", source);
  const std::string want = expected_copy(source);
  int handler_wrote = 0;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string dst = box / "dst", note = box / "seen";
    ::unlink(dst.c_str());
    Options o;
    o.in_child = [dst, note, signal] {
      ::alarm(60);
      if (::fork() != 0) return;
      pid_t copy = ::getppid();
      for (int i = 0; i < 20000 && size_of(dst) < (1L << 20); ++i) ::usleep(1000);
      ::kill(copy, SIGSTOP);
      for (int i = 0; i < 5000 && !stopped(copy); ++i) ::usleep(1000);
      long seen = size_of(dst);
      write_all(::open(note.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), std::to_string(seen));
      ::kill(copy, signal);
      ::kill(copy, SIGCONT);
      ::_exit(0);
    };
    // On a busy machine the driver may not run before the copy is done.
    // The copy is tried again, once that driver has given up (it notes
    // what it saw at last), so that it cannot stop the next one.
    ::unlink(note.c_str());
    Outcome r = box.run({"src", "dst"}, o);
    for (int again = 0; again < 4 && r.status == 0; ++again) {
      for (int i = 0; i < 20000 && size_of(note) < 0; ++i) ::usleep(1000);
      ::unlink(note.c_str());
      ::unlink(dst.c_str());
      r = box.run({"src", "dst"}, o);
    }
    if (r.status == 0) GTEST_SKIP() << "the copy ended before the signal came, five times";
    std::string got = read_file(dst);
    long seen = std::stol("0" + read_file(note));
    EXPECT_EQ(r.signal, signal);
    EXPECT_TRUE(is_prefix(got, want)) << first_difference(got, want);
    EXPECT_GE(static_cast<long>(got.size()), seen);
    handler_wrote += static_cast<long>(got.size()) > seen;
    std::printf("[ measure  ] signal %d with %ld bytes on disk: %zu kept\n", signal, seen, got.size());
  }
  // Nothing is gathered only between a flush and the next piece: a stop
  // meets that moment seldom, and three stops in a row never.
  EXPECT_GT(handler_wrote, 0) << "no signal's handler wrote what was gathered";
}

}  // namespace
}  // namespace e2e
