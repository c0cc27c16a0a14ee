// Nothing the program wrote waits or is lost: a signal that ends the process
// first writes what was gathered, then ends it by that same signal; a read
// that would wait for its source first writes what was gathered.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "host/host_faults.h"
#include "platform/posix/posix_fixture.h"

namespace posix_test {
namespace {

const std::string GATHERED = "bytes the program has written\n";

class Signals : public Posix {};

std::string by(int signal) { return "signal " + std::to_string(signal); }

// A forked child starts as a program started from a terminal would: every
// signal at its default and none blocked. Under nohup, or as a shell's
// background job, the tests inherit HUP, or INT and QUIT, ignored, and the
// provider rightly leaves an ignored signal ignored; a child that kept them
// would survive the very signal a case raises.
void with_default_signals() {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::signal(signal, SIG_DFL);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Runs `body` in a forked child and returns how the child ended. The child
// ends by itself with status 0 when `body` returns.
int ending_of(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    with_default_signals();
    ::alarm(30);
    struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);  // QUIT's core would land in the test folder
    body();
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string ended(int status) {
  if (WIFSIGNALED(status)) return by(WTERMSIG(status));
  return "status " + std::to_string(WEXITSTATUS(status));
}

long size_of(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Gathers `bytes` in a new file "file" and checks that none reached it yet.
int16_t gathering(const std::string& bytes) {
  int16_t h = -1;
  uint16_t done = 0;
  if (dos::create_file("file", 0, &h) != 0) ::_exit(90);
  if (dos::write_handle(h, bytes.data(), static_cast<uint16_t>(bytes.size()), &done) != 0) ::_exit(91);
  if (size_of("file") != 0) ::_exit(92);  // written through: nothing here was tested
  return h;
}

struct Ending {
  const char* name;
  int signal;
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class EndingSignal : public Signals, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingSignal, WritesWhatWasGatheredThenEndsTheProcessByItself) {
  const int signal = GetParam().signal;
  int status = ending_of([signal] {
    dos::posix::init();
    gathering(GATHERED);
    ::raise(signal);
    ::_exit(93);
  });
  EXPECT_EQ(ended(status), by(signal)) << "the process did not end by its signal";
  EXPECT_EQ(slurp("file"), GATHERED);
}

// Linux's signals whose default ends the process, but for the ones the
// provider ignores (PIPE, XFSZ), the faults and KILL.
const Ending ENDINGS[] = {
    {"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT}, {"USR1", SIGUSR1},     {"USR2", SIGUSR2},
    {"ALRM", SIGALRM}, {"TERM", SIGTERM}, {"XCPU", SIGXCPU}, {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},
    {"IO", SIGIO},
#ifdef SIGPWR
    {"PWR", SIGPWR},
#endif
#ifdef SIGSTKFLT
    {"STKFLT", SIGSTKFLT},
#endif
};

INSTANTIATE_TEST_SUITE_P(Each, EndingSignal, ::testing::ValuesIn(ENDINGS), [](const auto& instance) {
  return std::string(instance.param.name);
});

// The real-time signals' numbers are known only at run time; an emulator
// may keep the last ones for itself (qemu-user cannot raise SIGRTMAX).
TEST_F(Signals, RealTimeSignalsToo) {
  for (int signal : {SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(signal);
    int status = ending_of([signal] {
      dos::posix::init();
      gathering(GATHERED);
      if (::raise(signal) != 0) ::_exit(95);
      ::_exit(93);
    });
    if (ended(status) == "status 95") {
      std::printf("[ skipped  ] signal %d cannot be raised here\n", signal);
      continue;
    }
    EXPECT_EQ(ended(status), by(signal));
    EXPECT_EQ(slurp("file"), GATHERED);
    ::unlink("file");
  }
}

// A signal the caller ignored (nohup, a shell's background job) stays
// ignored: the copy goes on and ends as it would have.
TEST_F(Signals, AnIgnoredSignalStaysIgnored) {
  int status = ending_of([] {
    ::signal(SIGHUP, SIG_IGN);
    dos::posix::init();
    int16_t h = gathering(GATHERED);
    ::raise(SIGHUP);
    uint16_t done = 0;
    if (dos::write_handle(h, "more", 4, &done) != 0 || dos::close_handle(h) != 0) ::_exit(94);
  });
  EXPECT_EQ(ended(status), "status 0");
  EXPECT_EQ(slurp("file"), GATHERED + "more");
}

// A fault means the program went wrong: the provider leaves it alone.
TEST_F(Signals, FaultsKeepTheirOwnHandling) {
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) {
    struct sigaction before, after;
    ::sigaction(signal, nullptr, &before);
    dos::posix::init();
    ::sigaction(signal, nullptr, &after);
    EXPECT_EQ(before.sa_handler, after.sa_handler) << "signal " << signal;
  }
}

// The handler's write fails as a flush does: the file keeps what the host
// took, and the process still ends by its signal.
TEST_F(Signals, AFullDiskInTheHandlerKeepsWhatTheHostTook) {
  int status = ending_of([] {
    dos::posix::init();
    gathering(GATHERED);
    host_faults::write_room(10);
    ::raise(SIGTERM);
    ::_exit(93);
  });
  EXPECT_EQ(ended(status), by(SIGTERM));
  EXPECT_EQ(slurp("file"), GATHERED.substr(0, 10));
}

// A signal that comes while the gathered bytes are being written (here at
// exit) waits for that write to end, so its handler finds nothing left to
// write and the file holds the bytes once.
TEST_F(Signals, ASignalDuringAFlushWritesNothingTwice) {
  int status = ending_of([] {
    dos::posix::init();
    gathering(GATHERED);
    host_faults::signal_after_write(1, SIGTERM);
    dos::terminate(0);
  });
  EXPECT_EQ(ended(status), by(SIGTERM));
  EXPECT_EQ(slurp("file"), GATHERED);
}

// A copy into a pipe whose reader has stopped reading waits for it with the
// signals let in: TERM then ends it, and once the reader reads again it
// gets every byte the program wrote, once, in order.
TEST_F(Signals, ASignalWhileWaitingForASlowReaderKeepsEveryByteOnce) {
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string data;
  for (int i = 0; data.size() < (200u << 10); ++i) data += "line " + std::to_string(i) + "\n";
  int written = ::open("written", O_RDWR | O_CREAT | O_TRUNC, 0644);
  pid_t pid = ::fork();
  if (pid == 0) {
    with_default_signals();
    ::alarm(30);
    dos::posix::init();
    int16_t h = -1;
    if (dos::open_file("fifo", 1, &h) != 0) ::_exit(90);
    uint32_t at = 0;
    for (uint16_t done = 0; at < data.size(); at += done) {
      uint16_t piece = static_cast<uint16_t>(std::min<size_t>(128, data.size() - at));
      if (dos::write_handle(h, data.data() + at, piece, &done) != 0) ::_exit(91);
      ::pwrite(written, &at, sizeof at, 0);  // how far the program got
    }
    ::_exit(92);
  }
  // Until the pipe is full and the writer stuck.
  for (int i = 0; i < 3000; ++i) {
    int queued = 0;
    ::ioctl(reader, FIONREAD, &queued);
    if (queued >= 65536) break;
    ::usleep(1000);
  }
  ::usleep(100000);
  ::kill(pid, SIGTERM);
  ::usleep(100000);
  ::fcntl(reader, F_SETFL, 0);
  std::string got;
  char buffer[65536];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  uint32_t reached = 0;
  ::pread(written, &reached, sizeof reached, 0);
  ::close(written);
  ::close(reader);
  EXPECT_EQ(ended(status), by(SIGTERM));
  EXPECT_EQ(got, data.substr(0, got.size())) << "not a beginning of what was written";
  EXPECT_GE(got.size(), reached) << "bytes the program wrote were lost";
  EXPECT_GT(got.size(), 65536u);
}

// Signals at random moments of a long run of writes, flushes among them:
// whatever moment one meets, the file holds exactly a beginning of what was
// written, never a byte twice or a hole.
TEST_F(Signals, ASignalAtAnyMomentLeavesAnExactPrefix) {
  std::string stream;
  std::mt19937 rng(21);
  for (int i = 0; i < 40000; ++i) stream += static_cast<char>('a' + rng() % 26);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ::unlink("file");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      with_default_signals();
      ::alarm(30);
      dos::posix::init();
      int16_t h = -1;
      uint16_t done = 0;
      if (dos::create_file("file", 0, &h) != 0) ::_exit(90);
      // Reports each whole pass, so that the parent knows what was written.
      for (uint32_t pass = 0;; ++pass) {
        const size_t piece = 128 + pass % 2;
        for (size_t at = 0; at < stream.size(); at += piece) {
          uint16_t n = static_cast<uint16_t>(std::min(piece, stream.size() - at));
          if (dos::write_handle(h, stream.data() + at, n, &done) != 0) ::_exit(91);
        }
        if (::write(ready[1], &pass, sizeof pass) != sizeof pass) ::_exit(92);
      }
    }
    ::close(ready[1]);
    uint32_t passes = 0;
    ASSERT_EQ(::read(ready[0], &passes, sizeof passes), static_cast<ssize_t>(sizeof passes));
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 10000));
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    ASSERT_EQ(ended(status), by(SIGTERM));
    const std::string got = slurp("file");
    ASSERT_GE(got.size(), stream.size()) << "the first pass was lost";
    for (size_t at = 0; at < got.size(); at += stream.size()) {
      size_t n = std::min(stream.size(), got.size() - at);
      ASSERT_TRUE(got.compare(at, n, stream, 0, n) == 0) << "pass " << at / stream.size() << " differs";
    }
  }
}

// --- A source that would keep the program waiting ------------------------------

// Waits in another thread until the file holds `want` bytes, then feeds the
// source; the read in the test's thread must return after that.
class Feeder {
 public:
  Feeder(int source, long want) {
    thread_ = std::thread([this, source, want] {
      for (int i = 0; i < 500 && size_of("file") < want; ++i) ::usleep(10000);
      seen_ = size_of("file");
      if (::write(source, "go", 2) != 2) seen_ = -2;
    });
  }
  long seen() {
    thread_.join();
    return seen_;
  }

 private:
  std::thread thread_;
  std::atomic<long> seen_{-1};
};

// A FIFO source whose writer is there but quiet, and a file with bytes
// gathered for it.
class QuietFifo : public Signals {
 protected:
  void SetUp() override {
    Signals::SetUp();
    ASSERT_EQ(::mkfifo("fifo", 0644), 0);
    writer_ = ::open("fifo", O_RDWR);
    ASSERT_GE(writer_, 0);
    source_ = open_ok("fifo", 0);
    int16_t h = create_ok("file");
    EXPECT_EQ(write(h, GATHERED), GATHERED.size());
  }
  void TearDown() override {
    if (writer_ >= 0) ::close(writer_);
    Signals::TearDown();
  }
  int writer_ = -1;
  int16_t source_ = -1;
};

TEST_F(QuietFifo, AReadThatWouldWaitWritesTheGatheredBytesFirst) {
  Feeder feeder(writer_, static_cast<long>(GATHERED.size()));
  EXPECT_EQ(read(source_, 512), "go");
  EXPECT_EQ(feeder.seen(), static_cast<long>(GATHERED.size())) << "the read waited with the bytes held back";
}

// The same for a source on a standard handle, whose descriptor other
// processes share and which the provider leaves as it is.
TEST_F(Signals, AStandardHandleThatWouldWaitToo) {
  EXPECT_CHILD_OK([this] {
    int p[2];
    if (::pipe(p) != 0 || ::dup2(p[0], 0) < 0) return std::string("pipe failed");
    int16_t h = create_ok("file");
    write(h, GATHERED);
    Feeder feeder(p[1], static_cast<long>(GATHERED.size()));
    std::string got = read(0, 512);
    if (feeder.seen() != static_cast<long>(GATHERED.size())) {
      return std::string("the read waited with the bytes held back");
    }
    return got == "go" ? std::string() : "read " + got;
  });
}

// Reading what a source has ready costs nothing: the gathered bytes stay.
TEST_F(QuietFifo, AReadyReadLeavesTheGatheredBytesGathered) {
  ASSERT_EQ(::write(writer_, "ready", 5), 5);
  EXPECT_EQ(read(source_, 512), "ready");
  EXPECT_EQ(slurp("file"), "");
}

}  // namespace
}  // namespace posix_test
