// The provider's file services on the real file system: DOS error codes,
// the read-only attribute, creation, short writes on a full disk, seeking,
// device information, file identity and path handling.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/posix/posix_fixture.h"

namespace posix_test {
namespace {

class Files : public Posix {};

// --- DOS error codes ------------------------------------------------------

struct Failure {
  const char* name;
  std::function<uint16_t()> call;
  uint16_t code;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

uint16_t open_as(const char* path, uint8_t access) {
  int16_t h = -1;
  return dos::open_file(path, access, &h);
}

uint16_t create_as(const char* path, uint16_t attribute = 0) {
  int16_t h = -1;
  return dos::create_file(path, attribute, &h);
}

uint16_t attributes_of(const char* path) {
  uint16_t a = 0;
  return dos::get_attributes(path, &a);
}

const Failure FAILURES[] = {
    {"open_missing_file", [] { return open_as("missing", 0); }, FILE_NOT_FOUND},
    {"attributes_of_missing_file", [] { return attributes_of("missing"); }, FILE_NOT_FOUND},
    {"open_dangling_symlink", [] { return open_as("dangling", 0); }, FILE_NOT_FOUND},
    {"open_in_missing_directory", [] { return open_as("nodir/file", 0); }, PATH_NOT_FOUND},
    {"create_in_missing_directory", [] { return create_as("nodir/file"); }, PATH_NOT_FOUND},
    {"attributes_in_missing_directory", [] { return attributes_of("nodir/file"); }, PATH_NOT_FOUND},
    {"open_deep_in_missing_directory", [] { return open_as("dir/nodir/file", 0); }, PATH_NOT_FOUND},
    {"open_below_a_file", [] { return open_as("file/inside", 0); }, PATH_NOT_FOUND},
    {"create_below_a_file", [] { return create_as("file/inside"); }, PATH_NOT_FOUND},
    {"open_directory_for_reading", [] { return open_as("dir", 0); }, ACCESS_DENIED},
    {"open_directory_for_writing", [] { return open_as("dir", 1); }, ACCESS_DENIED},
    {"create_over_directory", [] { return create_as("dir"); }, ACCESS_DENIED},
    {"open_read_only_for_writing", [] { return open_as("ro", 1); }, ACCESS_DENIED},
    {"open_read_only_for_reading_and_writing", [] { return open_as("ro", 2); }, ACCESS_DENIED},
    {"create_over_read_only", [] { return create_as("ro"); }, ACCESS_DENIED},
    {"bad_access_code", [] { return open_as("file", 3); }, 12},
};

class Errors : public Posix, public ::testing::WithParamInterface<Failure> {};

// The read-only refusals hold for every user: the test suite may well run as
// the superuser, who could write such a file on the host.
TEST_P(Errors, GiveTheDosCode) {
  put("file", "content");
  put("ro", "read-only content", 0444);
  fs::create_directory("dir");
  fs::create_symlink("nowhere", "dangling");

  EXPECT_EQ(GetParam().call(), GetParam().code);

  EXPECT_EQ(slurp("ro"), "read-only content");
  EXPECT_EQ(mode_of("ro"), 0444u);
  EXPECT_TRUE(fs::is_directory("dir"));
  EXPECT_FALSE(fs::exists("nodir"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Errors, ::testing::ValuesIn(FAILURES),
                         [](const auto& instance) { return std::string(instance.param.name); });

// Refusals that come from the host rather than from the read-only attribute:
// a user without the right, whatever user the tests run as.
TEST_F(Files, PermissionRefusedByTheHostIsAccessDenied) {
  put("secret", "s", 0000);
  fs::create_directory("locked");
  ::chmod("locked", 0555);
  EXPECT_CHILD_OK([] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      return std::string("SKIP: cannot drop privileges");
    }
    if (uint16_t c = open_as("secret", 0); c != ACCESS_DENIED) return "open gave " + std::to_string(c);
    if (uint16_t c = create_as("locked/new"); c != ACCESS_DENIED) return "create gave " + std::to_string(c);
    return std::string();
  });
}

TEST_F(Files, ReadOnlyFileSystemIsAccessDenied) {
  fs::create_directory("mnt");
  EXPECT_CHILD_OK([] {
    if (std::string why = private_mounts(); !why.empty()) return why;
    if (::mount("tmpfs", "mnt", "tmpfs", 0, "size=64k") != 0) return std::string("SKIP: cannot mount");
    put("mnt/file", "kept");
    if (::mount(nullptr, "mnt", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return std::string("SKIP: cannot remount read-only");
    }
    if (uint16_t c = create_as("mnt/new"); c != ACCESS_DENIED) return "create gave " + std::to_string(c);
    if (uint16_t c = open_as("mnt/file", 1); c != ACCESS_DENIED) return "open for writing gave " + std::to_string(c);
    if (uint16_t c = open_as("mnt/file", 0); c != 0) return "open for reading gave " + std::to_string(c);
    return std::string();
  });
}

// A handle used against the way it was opened is refused as DOS refuses it.
TEST_F(Files, HandleUsedAgainstItsAccessIsAccessDenied) {
  put("file", "content");
  int16_t reader = open_ok("file", 0);
  int16_t writer = open_ok("file", 1);
  char buffer[8];
  uint16_t done = 99;
  EXPECT_EQ(dos::write_handle(reader, "x", 1, &done), ACCESS_DENIED);
  EXPECT_EQ(dos::read_handle(writer, buffer, sizeof buffer, &done), ACCESS_DENIED);
  EXPECT_EQ(slurp("file"), "content");
}

// --- The read-only attribute ----------------------------------------------

struct Attribute {
  mode_t mode;
  bool read_only;
};

class ReadOnlyBit : public Posix, public ::testing::WithParamInterface<Attribute> {};

TEST_P(ReadOnlyBit, SetExactlyWhenNoWriteBitIsSet) {
  put("file", "x", GetParam().mode);
  uint16_t a = 0xFFFF;
  ASSERT_EQ(dos::get_attributes("file", &a), 0);
  EXPECT_EQ((a & 0x01) != 0, GetParam().read_only);
  EXPECT_EQ(a & 0x10, 0) << "a file is not a directory";
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadOnlyBit,
                         ::testing::Values(Attribute{0644, false}, Attribute{0600, false}, Attribute{0200, false},
                                           Attribute{0222, false}, Attribute{0020, false}, Attribute{0444, true},
                                           Attribute{0400, true}, Attribute{0555, true}, Attribute{0000, true}),
                         [](const auto& instance) { return "mode_0" + std::to_string(instance.param.mode); });

TEST_F(Files, DirectoryHasTheDirectoryAttribute) {
  fs::create_directory("dir");
  uint16_t a = 0;
  ASSERT_EQ(dos::get_attributes("dir", &a), 0);
  EXPECT_EQ(a & 0x10, 0x10);
}

// --- Creating -------------------------------------------------------------

// Like DOS, the new handle may be written whatever attribute the file gets;
// the attribute binds only later opens.
TEST_F(Files, CreateWithReadOnlyAttributeGivesAWritableHandleToAReadOnlyFile) {
  int16_t h = create_ok("new", 1);
  EXPECT_EQ(write(h, "x\ny"), 3u);
  ASSERT_EQ(dos::close_handle(h), 0);

  EXPECT_EQ(slurp("new"), "x\ny");
  EXPECT_EQ(mode_of("new") & 0222, 0u);
  uint16_t a = 0;
  ASSERT_EQ(dos::get_attributes("new", &a), 0);
  EXPECT_EQ(a & 0x01, 0x01);
  int16_t again = -1;
  EXPECT_EQ(dos::open_file("new", 1, &again), ACCESS_DENIED);
}

TEST_F(Files, CreateWithNormalAttributeGivesAWritableFile) {
  int16_t h = create_ok("new", 0);
  ASSERT_EQ(dos::close_handle(h), 0);
  EXPECT_NE(mode_of("new") & S_IWUSR, 0u);
  uint16_t a = 0;
  ASSERT_EQ(dos::get_attributes("new", &a), 0);
  EXPECT_EQ(a & 0x01, 0);
}

TEST_F(Files, CreateEmptiesAnExistingFileAndOpensItForReadingAndWriting) {
  put("file", "old contents, longer than the new");
  int16_t h = create_ok("file");
  EXPECT_EQ(fs::file_size("file"), 0u);
  EXPECT_EQ(write(h, "new"), 3u);
  EXPECT_EQ(seek(h, 0, 0), 0);
  EXPECT_EQ(read(h, 10), "new");
}

// --- Reading and writing --------------------------------------------------

TEST_F(Files, ReadGivesTheBytesThenZeroAtTheEnd) {
  put("file", std::string("a\r\n\x1a\0\xff", 6));
  int16_t h = open_ok("file", 0);
  EXPECT_EQ(read(h, 4), "a\r\n\x1a");
  EXPECT_EQ(read(h, 100), std::string("\0\xff", 2));
  EXPECT_EQ(read(h, 100), "");
}

// A file-size limit is how a host shows a full disk to one process; DOS
// shows a full disk as a write that takes fewer bytes than asked.
TEST_F(Files, AFileSizeLimitKeepsWhatFitsAndFailsTheHandle) {
  EXPECT_CHILD_OK([] {
    // init() must make the limit a failed write rather than a fatal signal.
    ::signal(SIGXFSZ, SIG_DFL);
    dos::posix::init();
    struct rlimit rl = {10, 10};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return std::string("SKIP: cannot limit the file size");
    int16_t h = -1;
    if (dos::create_file("file", 0, &h) != 0) return std::string("create failed");
    uint16_t done = 99;
    dos::write_handle(h, "0123456789abcdefghijklmno", 25, &done);
    // Whether the limit shows at this write or at close, it must show.
    uint16_t later = dos::write_handle(h, "more", 4, &done);
    uint16_t closed = dos::close_handle(h);
    if (later == 0 && closed == 0) return std::string("the limit went unreported");
    std::string got = slurp("file");
    return got == "0123456789" ? std::string() : "the file holds \"" + got + "\"";
  });
}

// A full device refuses what was gathered for it: the handle fails from
// then on, and close reports it, as for a full disk.
TEST_F(Files, AFullDeviceFailsTheHandleByCloseAtLatest) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  int16_t h = open_ok("/dev/full", 1);
  uint16_t done = 99;
  EXPECT_EQ(dos::write_handle(h, "abc", 3, &done), 0);
  EXPECT_EQ(done, 3);
  EXPECT_NE(dos::close_handle(h), 0);
}

// A pipe without a reader is a failed write, as a device that stopped
// taking data is under DOS, and not the end of the process.
TEST_F(Files, WriteToAPipeWithoutReaderFailsAndTheProcessLivesOn) {
  EXPECT_CHILD_OK([] {
    ::signal(SIGPIPE, SIG_DFL);
    dos::posix::init();
    int p[2];
    if (::pipe(p) != 0) return std::string("pipe failed");
    ::close(p[0]);
    ::dup2(p[1], 1);
    uint16_t done = 99;
    uint16_t code = dos::write_handle(1, "lost", 4, &done);
    return code != 0 ? std::string() : "the write succeeded with count " + std::to_string(done);
  });
}

TEST_F(Files, WriteOfNothingCutsTheFileAtThePosition) {
  int16_t h = create_ok("file");
  EXPECT_EQ(write(h, "hello world"), 11u);
  EXPECT_EQ(seek(h, 5, 0), 5);
  uint16_t done = 99;
  EXPECT_EQ(dos::write_handle(h, nullptr, 0, &done), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(fs::file_size("file"), 5u);
  EXPECT_EQ(seek(h, 0, 2), 5);

  // At the very start it empties the file, as a truncating open does.
  EXPECT_EQ(seek(h, 0, 0), 0);
  EXPECT_EQ(dos::write_handle(h, nullptr, 0, &done), 0);
  EXPECT_EQ(fs::file_size("file"), 0u);
}

TEST_F(Files, WriteOfNothingToADeviceIsHarmless) {
  int16_t h = open_ok("/dev/null", 1);
  uint16_t done = 99;
  EXPECT_EQ(dos::write_handle(h, nullptr, 0, &done), 0);
  EXPECT_EQ(done, 0);
}

TEST_F(Files, SeekFromEachOrigin) {
  put("file", "0123456789");
  int16_t h = open_ok("file", 0);
  EXPECT_EQ(seek(h, 3, 0), 3);
  EXPECT_EQ(seek(h, 2, 1), 5);
  EXPECT_EQ(seek(h, -1, 1), 4);
  EXPECT_EQ(read(h, 1), "4");
  EXPECT_EQ(seek(h, -4, 2), 6);
  EXPECT_EQ(read(h, 2), "67");
  EXPECT_EQ(seek(h, 0, 1), 8);
  EXPECT_EQ(seek(h, 5, 2), 15) << "a position past the end is allowed";
  EXPECT_EQ(read(h, 4), "");

  int32_t position = 1234;
  EXPECT_EQ(dos::seek_handle(h, 0, 3, &position), 1) << "an unknown origin is an invalid function";
}

// --- Device information ---------------------------------------------------

TEST_F(Files, DeviceInfoTellsCharacterDevicesFromFilesAndPipes) {
  put("file", "x");
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  struct Case {
    const char* path;
    uint8_t access;
    uint16_t bit;
  } cases[] = {{"/dev/null", 0, 0x80}, {"file", 0, 0}, {"fifo", 2, 0}};  // a FIFO reader would wait for a writer
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int16_t h = open_ok(c.path, c.access);
    uint16_t info = 0xFFFF;
    EXPECT_EQ(dos::device_info(h, &info), 0);
    EXPECT_EQ(info & 0x80, c.bit);
    dos::close_handle(h);
  }
}

TEST_F(Files, DeviceInfoOfAStandardHandleOnAPipe) {
  EXPECT_CHILD_OK([] {
    int p[2];
    if (::pipe(p) != 0) return std::string("pipe failed");
    ::dup2(p[1], 1);
    uint16_t info = 0xFFFF;
    if (dos::device_info(1, &info) != 0) return std::string("device_info failed");
    return (info & 0x80) == 0 ? std::string() : "a pipe counted as a device: " + std::to_string(info);
  });
}

// --- File identity --------------------------------------------------------

struct Identity {
  const char* name;
  const char* path;
  bool same;
};

void PrintTo(const Identity& i, std::ostream* os) { *os << i.name; }

const Identity IDENTITIES[] = {
    {"same_name", "file", true},
    {"dot_slash", "./file", true},
    {"through_the_parent", "dir/../file", true},
    {"symlink", "link", true},
    {"hard_link", "hard", true},
    {"other_file_same_contents", "twin", false},
    {"missing", "missing", false},
    {"directory", "dir", false},
    {"dangling_symlink", "dangling", false},
};

class SameFile : public Posix, public ::testing::WithParamInterface<Identity> {};

TEST_P(SameFile, FollowsLinksAndSpellings) {
  put("file", "contents");
  put("twin", "contents");
  fs::create_directory("dir");
  fs::create_symlink("file", "link");
  fs::create_symlink("nowhere", "dangling");
  fs::create_hard_link("file", "hard");
  int16_t h = open_ok("file", 0);

  EXPECT_EQ(dos::same_file(h, "file", GetParam().path), GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(Paths, SameFile, ::testing::ValuesIn(IDENTITIES),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(Files, SameFileThroughAnAbsolutePath) {
  put("file", "contents");
  int16_t h = open_ok("file", 0);
  EXPECT_TRUE(dos::same_file(h, "file", (dir_ / "file").c_str()));
}

TEST_F(Files, SameFileWithoutAnOpenFileHandleIsFalse) {
  put("file", "contents");
  int16_t h = open_ok("file", 0);
  ASSERT_EQ(dos::close_handle(h), 0);
  EXPECT_FALSE(dos::same_file(h, "file", "file"));
  EXPECT_FALSE(dos::same_file(3, "AUX", "file"));
}

// --- Paths ----------------------------------------------------------------

// The host's names are used as they are: DOS separators and drive letters
// mean nothing here and must not be translated.
TEST_F(Files, PathsAreHostNamesUnchanged) {
  for (const char* name : {"dir\\name", "C:x", "c:\\autoexec.bat", "NUL", "name."}) {
    SCOPED_TRACE(name);
    int16_t h = create_ok(name);
    EXPECT_EQ(write(h, name), std::string(name).size());
    ASSERT_EQ(dos::close_handle(h), 0);
    EXPECT_EQ(slurp(dir_ / name), name);

    uint16_t a = 0;
    EXPECT_EQ(dos::get_attributes(name, &a), 0);
    h = open_ok(name, 0);
    EXPECT_EQ(read(h, 64), name);
    dos::close_handle(h);
  }
  EXPECT_FALSE(fs::exists("dir"));
  EXPECT_FALSE(fs::exists("C:"));
  EXPECT_FALSE(fs::exists("name")) << "a trailing dot is part of the name";
}

}  // namespace
}  // namespace posix_test
