// Shared set-up for tests of the POSIX provider: a fresh working directory
// per test, and a way to run a piece of a test in a forked child when it
// changes process-wide state (standard descriptors, resource limits,
// credentials, mounts).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace posix_test {

namespace fs = std::filesystem;
namespace dos = dosrt::platform;

constexpr uint16_t FILE_NOT_FOUND = 2;
constexpr uint16_t PATH_NOT_FOUND = 3;
constexpr uint16_t TOO_MANY_OPEN = 4;
constexpr uint16_t ACCESS_DENIED = 5;
constexpr uint16_t INVALID_HANDLE = 6;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void put(const fs::path& p, const std::string& bytes, mode_t mode = 0644) {
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
  }
  ::chmod(p.c_str(), mode);
}

inline mode_t mode_of(const fs::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + p.string());
  return st.st_mode & 07777;
}

// Runs `body` in a forked child. The child reports through its result: empty
// for success, "SKIP: why" when the host cannot provide the situation,
// anything else is the failure. A child that dies instead is a failure too.
inline std::string in_child(const std::function<std::string()>& body) {
  int p[2];
  if (::pipe(p) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(p[0]);
    std::string message;
    try {
      message = body();
    } catch (const std::exception& e) {
      message = std::string("exception: ") + e.what();
    }
    const char* at = message.data();
    size_t left = message.size();
    while (left > 0) {
      ssize_t n = ::write(p[1], at, left);
      if (n <= 0) break;
      at += n;
      left -= static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(p[1]);
  std::string message;
  char chunk[512];
  for (;;) {
    ssize_t n = ::read(p[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    message.append(chunk, static_cast<size_t>(n));
  }
  ::close(p[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    message += " (child killed by signal " + std::to_string(WTERMSIG(status)) + ")";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    message += " (child ended abnormally)";
  }
  return message;
}

// Gives the calling child a mount namespace of its own, whose mounts die
// with it and never show outside: empty when done, else the "SKIP: why".
// unshare() refuses a user without CAP_SYS_ADMIN, so for anyone but root
// that is a permission, not a missing kernel feature.
inline std::string private_mounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    return errno == EPERM ? std::string("SKIP: a mount namespace of its own needs root (unshare: EPERM)")
                          : std::string("SKIP: no mount namespace: ") + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("SKIP: cannot make mounts private: ") + std::strerror(errno);
  }
  return std::string();
}

#define EXPECT_CHILD_OK(...)                                            \
  do {                                                                   \
    std::string child_message_ = ::posix_test::in_child(__VA_ARGS__);         \
    if (child_message_.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << child_message_.substr(6); \
    EXPECT_EQ(child_message_, "");                                       \
  } while (0)

// Every test starts in its own empty directory with the provider's table as
// the process started it; whatever a test opened is closed afterwards so the
// next test finds handles 5 to 19 free.
class Posix : public ::testing::Test {
 protected:
  void SetUp() override {
    dos::posix::init();
    std::string tmpl = (fs::temp_directory_path() / "doscopy-posix-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0755);
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }

  void TearDown() override {
    for (int16_t h = 5; h < 20; ++h) dos::close_handle(h);
    fs::current_path(previous_);
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(dir_, ec)) {
      if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
  }

  int16_t open_ok(const std::string& path, uint8_t access) {
    int16_t h = -1;
    EXPECT_EQ(dos::open_file(path.c_str(), access, &h), 0) << path;
    return h;
  }

  int16_t create_ok(const std::string& path, uint16_t attribute = 0) {
    int16_t h = -1;
    EXPECT_EQ(dos::create_file(path.c_str(), attribute, &h), 0) << path;
    return h;
  }

  uint16_t write(int16_t h, const std::string& bytes) {
    uint16_t done = 0xFFFF;
    EXPECT_EQ(dos::write_handle(h, bytes.data(), static_cast<uint16_t>(bytes.size()), &done), 0);
    return done;
  }

  std::string read(int16_t h, uint16_t count) {
    std::string buffer(count, '\0');
    uint16_t done = 0xFFFF;
    EXPECT_EQ(dos::read_handle(h, buffer.data(), count, &done), 0);
    buffer.resize(done <= count ? done : 0);
    return buffer;
  }

  int32_t seek(int16_t h, int32_t offset, uint8_t origin) {
    int32_t position = -1;
    EXPECT_EQ(dos::seek_handle(h, offset, origin, &position), 0);
    return position;
  }

  fs::path dir_;
  fs::path previous_;
};

}  // namespace posix_test
