// Gathered writes and read-ahead on regular files: reads must give what
// reading straight through gives; gathered bytes must reach the file before
// anything could miss them; what the host takes of them stays, a loss
// sticks to the handle and shows at a later call or at close; no space is
// held beyond the file's own bytes; and pipes, FIFOs and devices must see
// every call as it is made.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "filler.h"
#include "host/host_faults.h"
#include "platform/posix/posix_fixture.h"

namespace posix_test {
namespace {

class Buffered : public Posix {};

const std::string GATHERED = "bytes the program has written";

std::string pattern(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Runs `body` in a child with a private mount namespace and a tmpfs of
// `size` mounted on `dir`, filled but for `pages` pages.
std::string on_full_tmpfs(const char* dir, const char* size, int pages, const std::function<std::string()>& body) {
  return in_child([=] {
    if (std::string why = private_mounts(); !why.empty()) return why;
    std::string options = std::string("size=") + size;
    if (::mount("tmpfs", dir, "tmpfs", 0, options.c_str()) != 0) return std::string("SKIP: cannot mount a tmpfs");
    if (pages >= 0) {
      std::string filler = std::string(dir) + "/filler";
      off_t end = filler::fill_up(filler, 4096);
      if (::truncate(filler.c_str(), end - pages * 4096) != 0) return std::string("cannot make room");
    }
    return body();
  });
}

// --- Where the gathered bytes must reach the file ---------------------------

struct FlushPoint {
  const char* name;
  std::function<void(int16_t)> action;
  std::string file_after;  // what the host then shows
};

void PrintTo(const FlushPoint& f, std::ostream* os) { *os << f.name; }

int16_t opened(const char* path, uint8_t access) {
  int16_t h = -1;
  EXPECT_EQ(dos::open_file(path, access, &h), 0);
  return h;
}

std::string read_on(int16_t h, uint16_t count) {
  std::string s(count, '\0');
  uint16_t done = 0;
  EXPECT_EQ(dos::read_handle(h, s.data(), count, &done), 0);
  s.resize(done);
  return s;
}

const FlushPoint FLUSH_POINTS[] = {
    {"seek_elsewhere", [](int16_t h) { int32_t p; EXPECT_EQ(dos::seek_handle(h, 3, 0, &p), 0); }, GATHERED},
    {"length_setting_write",
     [](int16_t h) {
       int32_t p;
       EXPECT_EQ(dos::seek_handle(h, 5, 0, &p), 0);
       uint16_t done;
       EXPECT_EQ(dos::write_handle(h, nullptr, 0, &done), 0);
     },
     GATHERED.substr(0, 5)},
    {"close", [](int16_t h) { EXPECT_EQ(dos::close_handle(h), 0); }, GATHERED},
    {"read_on_the_same_handle", [](int16_t h) { EXPECT_EQ(read_on(h, 10), ""); }, GATHERED},
    {"read_on_another_handle", [](int16_t) { EXPECT_EQ(read_on(opened("file", 0), 100), GATHERED); }, GATHERED},
    {"read_through_a_hard_link", [](int16_t) { EXPECT_EQ(read_on(opened("link", 0), 100), GATHERED); }, GATHERED},
    {"write_on_another_handle",
     [](int16_t) {
       int16_t other = opened("file", 1);
       uint16_t done;
       EXPECT_EQ(dos::write_handle(other, "B", 1, &done), 0);
       EXPECT_EQ(dos::close_handle(other), 0);
     },
     "B" + GATHERED.substr(1)},
};

class GatheredBytes : public Posix, public ::testing::WithParamInterface<FlushPoint> {};

TEST_P(GatheredBytes, ReachTheFileBeforeAnythingCouldMissThem) {
  int16_t h = create_ok("file");
  fs::create_hard_link("file", "link");
  EXPECT_EQ(write(h, GATHERED), GATHERED.size());
  ASSERT_EQ(slurp("file"), "") << "nothing was gathered: the test shows nothing";
  GetParam().action(h);
  EXPECT_EQ(slurp("file"), GetParam().file_after);
}

INSTANTIATE_TEST_SUITE_P(Points, GatheredBytes, ::testing::ValuesIn(FLUSH_POINTS),
                         [](const auto& instance) { return std::string(instance.param.name); });

// Creating a file empties it: bytes another handle gathered before must not
// land afterwards, over what was written since.
TEST_F(Buffered, CreatingAFileWithBytesGatheredEmptiesItFirst) {
  int16_t h = create_ok("file");
  EXPECT_EQ(write(h, GATHERED), GATHERED.size());
  int16_t again = create_ok("file");
  EXPECT_EQ(write(again, "new"), 3u);
  ASSERT_EQ(dos::close_handle(again), 0);
  ASSERT_EQ(dos::close_handle(h), 0);
  EXPECT_EQ(slurp("file"), "new");
}

// Appending seeks to the end before each write and asks where it is: the
// answers must count the gathered bytes without writing them out.
TEST_F(Buffered, PositionsCountTheGatheredBytes) {
  put("file", "0123456789");
  int16_t h = open_ok("file", 2);
  EXPECT_EQ(seek(h, 0, 2), 10);
  EXPECT_EQ(write(h, "abc"), 3u);
  EXPECT_EQ(seek(h, 0, 1), 13);
  EXPECT_EQ(seek(h, 0, 2), 13);
  EXPECT_EQ(seek(h, 13, 0), 13);
  EXPECT_EQ(slurp("file"), "0123456789");
  EXPECT_EQ(seek(h, -2, 2), 11);
  EXPECT_EQ(write(h, "Z"), 1u);
  ASSERT_EQ(dos::close_handle(h), 0);
  EXPECT_EQ(slurp("file"), "0123456789aZc");
}

TEST_F(Buffered, ExitWritesTheGatheredBytes) {
  EXPECT_CHILD_OK([] {
    int16_t h = -1;
    uint16_t done = 0;
    if (dos::create_file("file", 0, &h) != 0) return std::string("create failed");
    dos::write_handle(h, GATHERED.data(), static_cast<uint16_t>(GATHERED.size()), &done);
    if (slurp("file") != "") return std::string("nothing was gathered");
    dos::terminate(0);
  });
  EXPECT_EQ(slurp("file"), GATHERED);
}

// --- A write that fails at a flush -------------------------------------------

// Sealing a memory file against writes makes the host refuse the flush of
// bytes whose calls have already succeeded.
struct LateFailure {
  const char* name;
  std::function<uint16_t(int16_t)> flush;  // the host's refusal, as the call reports it
};

void PrintTo(const LateFailure& f, std::ostream* os) { *os << f.name; }

const LateFailure LATE_FAILURES[] = {
    {"at_a_seek", [](int16_t h) { int32_t p; return dos::seek_handle(h, 0, 0, &p); }},
    {"at_a_length_setting_write", [](int16_t h) { uint16_t d; return dos::write_handle(h, nullptr, 0, &d); }},
    {"at_a_write_into_a_full_buffer",
     [](int16_t h) {
       std::string piece(128, 'x');
       uint16_t done = 0, code = 0;
       for (int i = 0; i < 600 && code == 0; ++i) code = dos::write_handle(h, piece.data(), 128, &done);
       return code;
     }},
    {"at_a_read", [](int16_t h) { read_on(h, 10); return uint16_t{1}; }},
};

class LateWriteFailure : public Posix, public ::testing::WithParamInterface<LateFailure> {};

TEST_P(LateWriteFailure, SticksToTheHandleAndLeavesAPrefix) {
  int fd = ::memfd_create("destination", MFD_ALLOW_SEALING);
  ASSERT_GE(fd, 0);
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  int16_t h = open_ok(path, 2);
  EXPECT_EQ(write(h, GATHERED), GATHERED.size());
  ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE), 0);

  EXPECT_NE(GetParam().flush(h), 0);
  uint16_t done = 99;
  EXPECT_NE(dos::write_handle(h, "more", 4, &done), 0) << "a write after the loss succeeded";
  EXPECT_EQ(done, 0);
  EXPECT_NE(dos::write_handle(h, "more", 4, &done), 0) << "the failure did not stick";
  EXPECT_NE(dos::close_handle(h), 0) << "close hid the loss";
  char buffer[64];
  EXPECT_EQ(::pread(fd, buffer, sizeof buffer, 0), 0);
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Points, LateWriteFailure, ::testing::ValuesIn(LATE_FAILURES),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(Buffered, ExitAfterALateFailureEndsWith255) {
  int fd = ::memfd_create("destination", MFD_ALLOW_SEALING);
  ASSERT_GE(fd, 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int16_t h = -1;
    uint16_t done = 0;
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (dos::open_file(path.c_str(), 2, &h) != 0) ::_exit(1);
    dos::write_handle(h, GATHERED.data(), static_cast<uint16_t>(GATHERED.size()), &done);
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE) != 0) ::_exit(2);
    dos::terminate(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  ::close(fd);
}

// --- No space held ahead -----------------------------------------------------

blkcnt_t blocks_of(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 ? st.st_blocks : -1;
}

// Writes `data` in the runtime's 128-byte pieces; "" when every call took all.
std::string write_pieces(int16_t h, const std::string& data) {
  for (size_t at = 0; at < data.size(); at += 128) {
    uint16_t n = static_cast<uint16_t>(std::min<size_t>(128, data.size() - at)), done = 0;
    if (dos::write_handle(h, data.data() + at, n, &done) != 0 || done != n) return "a write fell short";
  }
  return "";
}

// While it is being written and after, the file takes what the same bytes
// written straight take.
std::string no_space_is_held(const char* dir) {
  const std::string data = pattern(150000, 1);
  const std::string file = std::string(dir) + "/gathered";
  const std::string plain = std::string(dir) + "/plain";
  int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (::write(fd, data.data(), 70000) != 70000) return "plain write failed";
  ::fsync(fd);
  blkcnt_t midway = blocks_of(plain.c_str());
  if (::write(fd, data.data() + 70000, data.size() - 70000) != static_cast<ssize_t>(data.size() - 70000)) {
    return "plain write failed";
  }
  ::close(fd);
  int16_t h = -1;
  if (dos::create_file(file.c_str(), 0, &h) != 0) return "create failed";
  if (std::string e = write_pieces(h, data.substr(0, 70000)); !e.empty()) return e;
  ::sync();
  if (blocks_of(file.c_str()) > midway) {
    return "midway: " + std::to_string(blocks_of(file.c_str())) + " blocks held, the bytes take " +
           std::to_string(midway);
  }
  if (std::string e = write_pieces(h, data.substr(70000)); !e.empty()) return e;
  if (dos::close_handle(h) != 0) return "close failed";
  if (slurp(file) != data) return "the file does not hold the data";
  blkcnt_t got = blocks_of(file.c_str()), want = blocks_of(plain.c_str());
  if (got != want) return std::to_string(got) + " blocks kept, the data needs " + std::to_string(want);
  return "";
}

TEST_F(Buffered, NoSpaceIsHeldBeyondTheBytes) {
  fs::create_directory("disk");
  EXPECT_CHILD_OK([] { return no_space_is_held("."); });
  EXPECT_CHILD_OK([] { return on_full_tmpfs("disk", "1m", -1, [] { return no_space_is_held("disk"); }); });
}

// --- Full disk and size limit: what fits stays, and the loss is told -----------

// Writes pieces until a call fails. Every call before the loss takes its
// whole piece; once the host has refused, every later call fails, and close
// fails if no call did. The file holds exactly what writing through would
// leave: the first `room` bytes.
std::string keeps_what_fits(const char* path, long room, uint16_t piece) {
  int16_t h = -1;
  if (dos::create_file(path, 0, &h) != 0) return "create failed";
  const std::string data = pattern(static_cast<size_t>(room + 70000 + 3 * piece), 2);
  long at = 0;
  bool told = false;
  while (at + piece <= static_cast<long>(data.size())) {
    uint16_t done = 0xFFFF;
    uint16_t code = dos::write_handle(h, data.data() + at, piece, &done);
    if (code != 0) {
      if (done != 0) return "a failed call reports " + std::to_string(done) + " bytes";
      told = true;
      if (dos::write_handle(h, data.data(), piece, &done) == 0) return "the loss did not stick";
      break;
    }
    if (done != piece) return "a call took " + std::to_string(done) + " of " + std::to_string(piece) + " bytes";
    at += done;
  }
  if (at < room) return "the calls stopped at " + std::to_string(at) + ", before the room ran out";
  if (dos::close_handle(h) == 0 && !told) return "the loss went unreported";
  std::string got = slurp(path);
  return got == data.substr(0, static_cast<size_t>(room)) ? "" : "the file holds " + std::to_string(got.size()) + " bytes, not " +
                                              std::to_string(room);
}

struct Room {
  long bytes;
  uint16_t piece;
};

void PrintTo(const Room& r, std::ostream* os) { *os << r.bytes << " bytes, pieces of " << r.piece; }

class SizeLimit : public Posix, public ::testing::WithParamInterface<Room> {};

TEST_P(SizeLimit, KeepsWhatFitsAndTellsTheLoss) {
  const Room r = GetParam();
  EXPECT_CHILD_OK([r] {
    dos::posix::init();
    struct rlimit rl = {static_cast<rlim_t>(r.bytes), static_cast<rlim_t>(r.bytes)};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return std::string("SKIP: cannot limit the file size");
    return keeps_what_fits("file", r.bytes, r.piece);
  });
}

INSTANTIATE_TEST_SUITE_P(Limits, SizeLimit,
                         ::testing::Values(Room{0, 128}, Room{1, 128}, Room{127, 128}, Room{128, 128}, Room{129, 129},
                                           Room{511, 128}, Room{512, 128}, Room{513, 129}, Room{4095, 128},
                                           Room{4096, 128}, Room{65535, 128}, Room{65536, 512}, Room{65537, 129},
                                           Room{200003, 129}),
                         [](const auto& instance) {
                           return std::to_string(instance.param.bytes) + "_by_" + std::to_string(instance.param.piece);
                         });

// The kernel holds the limit, not a copy of it taken at open: raised while
// the file is written, it lets the rest through.
TEST_F(Buffered, ALimitRaisedWhileWritingIsSeen) {
  EXPECT_CHILD_OK([] {
    dos::posix::init();
    struct rlimit rl = {1000, RLIM_INFINITY};
    if (::getrlimit(RLIMIT_FSIZE, &rl) != 0 || rl.rlim_max != RLIM_INFINITY) return std::string("SKIP: a hard limit");
    rl.rlim_cur = 1000;
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return std::string("SKIP: cannot limit the file size");
    int16_t h = -1;
    if (dos::create_file("file", 0, &h) != 0) return std::string("create failed");
    const std::string data = pattern(200000, 3);
    if (std::string e = write_pieces(h, data.substr(0, 512)); !e.empty()) return e;
    rl.rlim_cur = RLIM_INFINITY;
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return std::string("cannot raise the limit");
    if (std::string e = write_pieces(h, data.substr(512)); !e.empty()) return e;
    if (dos::close_handle(h) != 0) return std::string("close failed");
    return slurp("file") == data ? std::string() : std::string("the file is cut");
  });
}

class FullTmpfs : public Posix, public ::testing::WithParamInterface<Room> {};

// A tmpfs counts its room in whole pages.
TEST_P(FullTmpfs, KeepsWhatFitsAndTellsTheLoss) {
  const Room r = GetParam();
  fs::create_directory("disk");
  EXPECT_CHILD_OK([r] {
    return on_full_tmpfs("disk", "512k", static_cast<int>(r.bytes / 4096),
                         [r] { return keeps_what_fits("disk/file", r.bytes, r.piece); });
  });
}

INSTANTIATE_TEST_SUITE_P(Pages, FullTmpfs,
                         ::testing::Values(Room{0, 128}, Room{4096, 128}, Room{4096, 129}, Room{8192, 511},
                                           Room{61440, 128}, Room{65536, 128}, Room{69632, 129}, Room{135168, 128}),
                         [](const auto& instance) {
                           return std::to_string(instance.param.bytes / 4096) + "_pages_by_" +
                                  std::to_string(instance.param.piece);
                         });

// --- Host read errors: the bytes before a bad spot still arrive ----------------

struct BadSpot {
  const char* name;
  off_t from;                  // the spot, one byte long
  std::vector<uint16_t> reads;  // the counts asked, the last repeated
  long delivered;              // what the program gets before the error
};

void PrintTo(const BadSpot& b, std::ostream* os) { *os << b.name; }

class ReadError : public Posix, public ::testing::WithParamInterface<BadSpot> {};

// Reading through, a call whose range touches the spot fails and every call
// before it succeeds. Read ahead, the program must get at least those bytes,
// exactly the file's, then an error: never a silent end. A call is served
// from what was read ahead, then by one read ahead, and when that fails by
// what is left of the call alone; it fails only when none of it could be
// served. So the count delivered is exact, and the position after the error
// is where the delivered bytes end.
TEST_P(ReadError, KeepsWhatWasReadable) {
  const BadSpot& b = GetParam();
  const std::string data = pattern(200000, 4);
  put("file", data);
  int16_t h = open_ok("file", 0);
  host_faults::bad_spot("file", b.from, b.from + 1);
  long through = 0;  // what reading through delivers
  for (size_t i = 0;; ++i) {
    uint16_t count = b.reads[std::min(i, b.reads.size() - 1)];
    if (through + count > b.from) break;
    through += count;
  }
  std::string got;
  uint16_t code = 0;
  for (size_t i = 0; code == 0 && got.size() <= data.size(); ++i) {
    uint16_t count = b.reads[std::min(i, b.reads.size() - 1)];
    std::string piece(count, '\0');
    uint16_t done = 0;
    code = dos::read_handle(h, piece.data(), count, &done);
    if (code == 0 && done == 0) break;
    got.append(piece, 0, done);
  }
  EXPECT_NE(code, 0) << "the bad spot read as the end of the file";
  EXPECT_GE(static_cast<long>(got.size()), through);
  EXPECT_LE(static_cast<long>(got.size()), b.from);
  EXPECT_EQ(static_cast<long>(got.size()), b.delivered);
  EXPECT_TRUE(got == data.substr(0, got.size())) << "bytes differ from the file's";
  EXPECT_EQ(seek(h, 0, 1), static_cast<int32_t>(got.size())) << "the position skipped bytes";
  host_faults::clear();
}

INSTANTIATE_TEST_SUITE_P(Spots, ReadError,
                         ::testing::Values(BadSpot{"in_the_first_buffer", 300, {512}, 0},
                                           BadSpot{"at_a_512_byte_edge", 65536 + 512, {512}, 65536 + 512},
                                           BadSpot{"just_before_a_512_byte_edge", 65536 + 511, {512}, 65536},
                                           BadSpot{"mid_buffer_far_in", 65535 + 40000, {512}, 206 * 512},
                                           BadSpot{"past_the_first_read_ahead", 65535, {512}, 127 * 512},
                                           BadSpot{"after_a_partial_serve", 65536 + 100, {1, 512}, 65537},
                                           BadSpot{"at_the_read_ahead_edge_after_a_partial_serve", 65536, {1, 512},
                                                   65536},
                                           BadSpot{"after_a_partial_serve_of_a_look_ahead", 65600, {511, 1, 512},
                                                   65536}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A read ahead that failed, its call served by the host alone, leaves no
// window behind: a step back must not find the bytes of the old one.
TEST_F(Buffered, AStepBackAfterARetriedReadGetsTheFilesBytes) {
  const std::string data = pattern(200000, 7);
  put("file", data);
  int16_t h = open_ok("file", 0);
  host_faults::bad_spot("file", 66536, 66537);
  for (size_t i = 0; i < 128; ++i) ASSERT_EQ(read(h, 512), data.substr(i * 512, 512));
  EXPECT_EQ(read(h, 512), data.substr(65536, 512)) << "the read ahead failed and its call was not retried";
  EXPECT_EQ(seek(h, 0, 1), 66048);
  EXPECT_EQ(seek(h, -512, 1), 65536);
  EXPECT_TRUE(read(h, 512) == data.substr(65536, 512)) << "served from a stale window";
  EXPECT_EQ(seek(h, 0, 1), 66048);
  host_faults::clear();
}

// A read that fails once leaves the handle able to read on past the spot,
// as reading through does.
TEST_F(Buffered, AReadErrorDoesNotStick) {
  const std::string data = pattern(100000, 5);
  put("file", data);
  int16_t h = open_ok("file", 0);
  host_faults::bad_spot("file", 1000, 1001);
  std::string first(512, '\0');
  uint16_t done = 0;
  EXPECT_EQ(dos::read_handle(h, first.data(), 512, &done), 0);
  EXPECT_NE(dos::read_handle(h, first.data(), 512, &done), 0);
  host_faults::clear();
  EXPECT_EQ(read(h, 512), data.substr(512, 512));
}

// --- Host write errors: a refusal mid-buffer keeps what the host took -----------

TEST_F(Buffered, AFlushThatFallsShortKeepsWhatTheHostTook) {
  const std::string data = pattern(100000, 6);
  int16_t h = create_ok("file");
  host_faults::write_room(30000);
  uint16_t code = 0, done = 0;
  long at = 0;
  for (; at + 128 <= static_cast<long>(data.size()); at += 128) {
    code = dos::write_handle(h, data.data() + at, 128, &done);
    if (code != 0) break;
  }
  EXPECT_NE(code, 0) << "the full disk never showed";
  EXPECT_NE(dos::close_handle(h), 0);
  host_faults::clear();
  EXPECT_TRUE(slurp("file") == data.substr(0, 30000));
}

TEST_F(Buffered, AHostWriteErrorSticksAndShowsAtClose) {
  int16_t h = create_ok("file");
  EXPECT_EQ(write(h, GATHERED), GATHERED.size());
  host_faults::failing_writes_from(1);
  EXPECT_NE(dos::close_handle(h), 0);
  host_faults::clear();
  EXPECT_EQ(slurp("file"), "");
}

// --- Reads, writes and seeks on several handles, against a model --------------

// The file as the calls should leave it, and each handle's position.
struct Model {
  std::string bytes;
  std::vector<long> position;
};

class Mixed : public Posix, public ::testing::WithParamInterface<unsigned> {};

TEST_P(Mixed, EveryCallGivesWhatTheFileHolds) {
  std::mt19937 rng(GetParam());
  Model m{pattern(150000, GetParam()), {0, 0, 0}};
  put("file", m.bytes);
  // Read and write, read only, and read and write again: a reader of the
  // file must see what the writers changed, as it would with no buffers.
  int16_t h[3] = {open_ok("file", 2), open_ok("file", 0), open_ok("file", 2)};
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 3000; ++step) {
    int k = pick(3);
    long& pos = m.position[static_cast<size_t>(k)];
    SCOPED_TRACE("step " + std::to_string(step) + ", handle " + std::to_string(k));
    switch (pick(k == 1 ? 3 : 5)) {
      case 0: {  // the 512-byte refill, the 1-byte look-ahead, or more
        uint16_t n = static_cast<uint16_t>(pick(3) == 0 ? 1 : pick(2) == 0 ? 512 : 1 + pick(5000));
        std::string want = pos < static_cast<long>(m.bytes.size()) ? m.bytes.substr(static_cast<size_t>(pos), n) : "";
        ASSERT_EQ(read(h[k], n), want);
        pos += static_cast<long>(want.size());
        break;
      }
      case 1: {  // the step back to a Ctrl-Z, or a position query
        int32_t back = pick(4) == 0 ? 0 : -pick(600);
        if (pos + back < 0) back = 0;
        ASSERT_EQ(seek(h[k], back, 1), pos + back);
        pos += back;
        break;
      }
      case 2: {  // anywhere, from each origin
        int origin = pick(3);
        long target = pick(4) == 0 ? static_cast<long>(m.bytes.size()) + pick(100) : pick(static_cast<int>(m.bytes.size()) + 1);
        long base = origin == 0 ? 0 : origin == 1 ? pos : static_cast<long>(m.bytes.size());
        ASSERT_EQ(seek(h[k], static_cast<int32_t>(target - base), static_cast<uint8_t>(origin)), target);
        pos = target;
        break;
      }
      case 3: {  // the 128-byte pieces, or more
        uint16_t n = static_cast<uint16_t>(pick(2) == 0 ? 128 + pick(2) : 1 + pick(9000));
        std::string data = pattern(n, static_cast<unsigned>(step));
        ASSERT_EQ(write(h[k], data), n);
        const size_t at = static_cast<size_t>(pos);
        if (at > m.bytes.size()) m.bytes.resize(at, '\0');
        m.bytes.replace(at, std::min<size_t>(n, m.bytes.size() - at), data);
        pos += n;
        break;
      }
      case 4: {  // the length set at the position
        if (pick(8) != 0) break;
        uint16_t done = 99;
        ASSERT_EQ(dos::write_handle(h[k], nullptr, 0, &done), 0);
        m.bytes.resize(static_cast<size_t>(pos), '\0');
        break;
      }
    }
  }
  for (int16_t handle : h) ASSERT_EQ(dos::close_handle(handle), 0);
  EXPECT_TRUE(slurp("file") == m.bytes) << "the file differs from the model";
}

INSTANTIATE_TEST_SUITE_P(Seeds, Mixed, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

// --- Pipes and devices --------------------------------------------------------

// A FIFO opened by name is gathered as a file is: its reader sees the bytes
// when the program ends the handle, or waits (below), not piece by piece.
TEST_F(Buffered, AFifoGathersItsWritesUntilClose) {
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int16_t h = open_ok("fifo", 1);
  EXPECT_EQ(write(h, "abc"), 3u);
  EXPECT_EQ(write(h, "def"), 3u);
  char buffer[16];
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), -1) << "written before anything asked for it";
  EXPECT_EQ(dos::close_handle(h), 0);
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
  ::close(reader);
}

// Writing 1 MiB into a pipe in the runtime's 128-byte pieces costs the host
// far fewer calls than pieces; a reader that is slower than the writer
// makes the writer wait, not fail, and gets every byte once. (Such a reader
// frees a page at a time, and the writer, woken for each, writes what fits:
// a reader that keeps up, as cat does, takes about 16 writes a MiB.)
TEST_F(Buffered, APipeTakesAMebibyteInAFewWrites) {
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int16_t h = open_ok("fifo", 1);
  std::string want;
  for (int i = 0; want.size() < (1u << 20); ++i) want += "piece " + std::to_string(i) + "\n";
  want.resize(1u << 20);
  std::string got;
  std::thread drain([&] {
    ::fcntl(reader, F_SETFL, 0);
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
      got.append(buffer, static_cast<size_t>(n));
      ::usleep(got.size() % 65536 < 4096 ? 1000 : 0);  // a reader that falls behind now and then
    }
  });
  long before = host_faults::write_calls();
  for (size_t at = 0; at < want.size(); at += 128) ASSERT_EQ(write(h, want.substr(at, 128)), 128u);
  EXPECT_EQ(dos::close_handle(h), 0);
  long calls = host_faults::write_calls() - before;
  drain.join();
  ::close(reader);
  EXPECT_EQ(got, want);
  EXPECT_LE(calls, 1024) << "8,192 pieces took " << calls << " host writes";
}

TEST_F(Buffered, AFifoGivesWhatHasComeWithoutWaitingForMore) {
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  int writer = ::open("fifo", O_RDWR);
  ASSERT_GE(writer, 0);
  int16_t h = open_ok("fifo", 0);
  ASSERT_EQ(::write(writer, "first", 5), 5);
  EXPECT_EQ(read(h, 512), "first");
  ASSERT_EQ(::write(writer, "second", 6), 6);
  EXPECT_EQ(read(h, 1), "s");
  EXPECT_EQ(read(h, 512), "econd");
  ::close(writer);
}

TEST_F(Buffered, APipeOnAStandardHandleGetsEachWriteAtOnce) {
  EXPECT_CHILD_OK([] {
    int p[2];
    if (::pipe(p) != 0) return std::string("pipe failed");
    ::dup2(p[1], 1);
    uint16_t done = 0;
    if (dos::write_handle(1, "now", 3, &done) != 0 || done != 3) return std::string("write failed");
    ::fcntl(p[0], F_SETFL, O_NONBLOCK);
    char buffer[8];
    return ::read(p[0], buffer, sizeof buffer) == 3 ? std::string() : std::string("the bytes were held back");
  });
}

TEST_F(Buffered, DevicesReadCallByCallAndAreWrittenGathered) {
  int16_t zero = open_ok("/dev/zero", 0);
  EXPECT_EQ(read(zero, 512), std::string(512, '\0'));
  EXPECT_EQ(seek(zero, 0, 1), 0) << "a device has no position to keep";
  int16_t null = open_ok("/dev/null", 1);
  long before = host_faults::write_calls();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(write(null, "gone\n"), 5u);
  EXPECT_EQ(host_faults::write_calls(), before) << "a line-buffered device costs a host call a line";
  EXPECT_EQ(dos::close_handle(null), 0);
  EXPECT_EQ(host_faults::write_calls(), before + 1);
}


}  // namespace
}  // namespace posix_test
