// The edges a Linux user meets: devices, FIFOs, full disks and size limits,
// leases, files that cannot be emptied. Every failure must show in the
// status, the destination must never be anything but a prefix of the copy,
// and no run may go on for ever: each command gets an alarm.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "e2e/disks.h"
#include "e2e/sandbox.h"
#include "e2e/text_model.h"

namespace e2e {
namespace {

// A run that never ends is ended by SIGALRM, which the outcome shows.
void alarm_and_limit(rlim_t file_size) {
  ::alarm(20);
  ::signal(SIGXFSZ, SIG_IGN);
  if (file_size != RLIM_INFINITY) {
    struct rlimit r = {file_size, file_size};
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
}

Options limited(rlim_t file_size = RLIM_INFINITY) {
  Options o;
  o.in_child = [file_size] { alarm_and_limit(file_size); };
  return o;
}


// Opens the writing end of a FIFO once its reader is there, giving up after
// a few seconds so that a test never hangs on a reader that left.
int open_writer(const fs::path& fifo) {
  for (int i = 0; i < 5000; ++i) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, 0);
      return fd;
    }
    ::usleep(1000);
  }
  return -1;
}

TEST(Devices, FailedWritesToADeviceDestinationGive255) {
  Sandbox box;
  box.put("src", numbered_lines(500));
  Outcome r = box.run({"src", "/dev/full"}, limited());
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
}

TEST(Devices, ADeviceNamedAsBothEndsCopiesNothingWithStatusZero) {
  Sandbox box;
  Outcome r = box.run({"/dev/null", "/dev/null"}, limited());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

// A terminal as both ends, as a user types into it: what was typed must come
// back before the copy waits for more, though no line end has come.
TEST(Devices, ATerminalDestinationShowsAPartialLineBeforeTheNextRead) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string side = ::ptsname(master);
  struct termios t;
  ASSERT_EQ(::tcgetattr(master, &t), 0);
  t.c_lflag &= static_cast<tcflag_t>(~ECHO);  // only what the copy writes comes back
  ASSERT_EQ(::tcsetattr(master, TCSANOW, &t), 0);
  Sandbox box;
  std::string seen;
  std::thread user([&] {
    ASSERT_EQ(::write(master, "abc\x04", 4), 4);  // Ctrl-D ends the read without a line end
    char buffer[64];
    for (int i = 0; i < 200 && seen.find("abc") == std::string::npos; ++i) {
      struct pollfd p = {master, POLLIN, 0};
      if (::poll(&p, 1, 10) == 1) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) seen.append(buffer, static_cast<size_t>(n));
      }
    }
    EXPECT_EQ(::write(master, "\x04", 1), 1);  // the end of the input
  });
  Outcome r = box.run({side, side}, limited());
  user.join();
  ::close(master);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(seen, "abc") << "the typed text stayed in the buffer while the copy waited";
}

TEST(RunawayCopy, EndlessDeviceSourceStopsAtTheSizeLimit) {
  Sandbox box;
  Outcome r = box.run({"/dev/zero", "dst"}, limited(8192));
  EXPECT_EQ(r.signal, 0) << "the copy went on after its writes failed";
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(box.get("dst"), std::string(8192, '\0'));
}

TEST(RunawayCopy, EndlessDeviceSourceStopsAtAFullDisk) {
  Sandbox box;
  Tmpfs disk(box, "64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  Outcome r = box.run({"/dev/zero", disk / "o"}, limited());
  EXPECT_EQ(r.signal, 0) << "the copy went on after its writes failed";
  EXPECT_EQ(r.status, 255);
  std::string got = read_file(disk / "o");
  EXPECT_GT(got.size(), 0u);
  EXPECT_EQ(got, std::string(got.size(), '\0'));
}

TEST(RunawayCopy, EndlessPipeSourceStopsAtTheSizeLimit) {
  std::signal(SIGPIPE, SIG_IGN);
  Sandbox box;
  const fs::path fifo = box / "yes";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Writes for as long as anybody reads, as yes(1) does.
  std::thread yes([&] {
    int fd = open_writer(fifo);
    if (fd < 0) return;
    const std::string lines(4096, 'y');
    while (::write(fd, lines.data(), lines.size()) > 0) {
    }
    ::close(fd);
  });
  Outcome r = box.run({"yes", "dst"}, limited(8192));
  yes.join();
  EXPECT_EQ(r.signal, 0) << "the copy went on after its writes failed";
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(box.get("dst"), std::string(8192, 'y'));
}

// Space that comes back after the disk was full must not let later text be
// written behind the hole: the destination stays a prefix of the copy.
TEST(RunawayCopy, SpaceThatComesBackLeavesAPrefix) {
  Sandbox box;
  Tmpfs disk(box, "128k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  const std::string source = numbered_lines(20000);
  box.put("src", source);
  fill_up(disk / "filler", 4096);
  std::atomic<bool> done{false};
  std::thread freer([&] {
    // Once the copy has hit the full disk, room comes back.
    for (int i = 0; i < 5000 && !done && !fs::exists(disk / "o"); ++i) ::usleep(100);
    ::usleep(2000);
    ::unlink((disk / "filler").c_str());
  });
  Outcome r = box.run({"src", disk / "o"}, limited());
  done = true;
  freer.join();
  EXPECT_EQ(r.status, 255);
  std::string got = read_file(disk / "o");
  EXPECT_TRUE(is_prefix(got, expected_copy(source))) << first_difference(got, expected_copy(source));
}

TEST(Fifos, SourceWhoseWriterComesLaterIsReadWhole) {
  Sandbox box;
  const fs::path fifo = box / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string source = numbered_lines(3000);
  std::thread writer([&] {
    ::usleep(300 * 1000);  // the command is waiting by now
    int fd = open_writer(fifo);
    if (fd < 0) return;
    for (size_t at = 0; at < source.size();) {
      ssize_t n = ::write(fd, source.data() + at, source.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::close(fd);
  });
  Outcome r = box.run({"fifo", "dst"}, limited());
  writer.join();
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(box.get("dst"), expected_copy(source));
}

// Another process holds a lease and gives it up when told, as a file server
// does. Opening the file must break the lease and wait, not give up.
struct Lease {
  const char* what;
  const char* leased;  // which file holds the lease
  int type;            // F_RDLCK: broken by a writer; F_WRLCK: by any open
};

void PrintTo(const Lease& l, std::ostream* os) { *os << l.what; }

const Lease LEASES[] = {
    {"destination_under_a_read_lease", "dst", F_RDLCK},
    {"source_under_a_write_lease", "src", F_WRLCK},
};

class Leased : public ::testing::TestWithParam<Lease> {};

TEST_P(Leased, FileIsCopiedOnceTheHolderLetsGo) {
  const Lease& l = GetParam();
  Sandbox box;
  const std::string source = numbered_lines(100);
  box.put("src", source);
  box.put("dst", "old\n");
  const std::string leased = (box / l.leased).string();

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    static int fd;
    fd = ::open(leased.c_str(), l.type == F_RDLCK ? O_RDONLY : O_RDWR);
    struct sigaction sa = {};
    sa.sa_handler = [](int) { ::fcntl(fd, F_SETLEASE, F_UNLCK); };
    ::sigaction(SIGIO, &sa, nullptr);
    char ok = ::fcntl(fd, F_SETLEASE, l.type) == 0 ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    ::alarm(30);
    for (int i = 0; i < 3000 && ::fcntl(fd, F_GETLEASE) != F_UNLCK; ++i) ::usleep(10000);
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = 'n';
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  if (ok != 'y') {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "this file system takes no leases";
  }

  Outcome r = box.run({"src", "dst"}, limited());
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(box.get("dst"), expected_copy(source));
}

INSTANTIATE_TEST_SUITE_P(Holders, Leased, ::testing::ValuesIn(LEASES),
                         [](const auto& instance) { return std::string(instance.param.what); });

// A memfd sealed against shrinking keeps its length whatever is written: its
// old tail would outlive the copy, so it is refused as a destination.
TEST(Destination, ThatCannotBeEmptiedIsRefusedUntouched) {
  Sandbox box;
  box.put("src", "new\n");
  const std::string old = "OLD CONTENT THAT IS LONGER\n";
  int fd = ::memfd_create("sealed", MFD_ALLOW_SEALING);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, old.data(), old.size()), static_cast<ssize_t>(old.size()));
  ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
  const std::string path = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);

  Outcome r = box.run({"src", path}, limited());
  std::string after(old.size() + 10, '\0');
  ssize_t n = ::pread(fd, after.data(), after.size(), 0);
  ::close(fd);
  EXPECT_EQ(r.status, dosrt::REFUSED);
  EXPECT_EQ(r.out, NO_OUTFILE_LINE);
  ASSERT_GE(n, 0);
  EXPECT_EQ(after.substr(0, static_cast<size_t>(n)), old);
}

}  // namespace
}  // namespace e2e
