// Runs the built doscopy as a user would: a fresh directory with real files,
// the real binary started with fork/exec, and everything it leaves behind
// (standard output and error bytes, exit status, files) open to inspection.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/emulator.h"

namespace e2e {

namespace fs = std::filesystem;

// NoReader: a pipe whose reading end is already closed. Terminal: a
// pseudo-terminal in raw mode, so its driver adds no CR of its own.
enum class Stdout { Pipe, File, Closed, NoReader, Terminal };

inline const char* name_of(Stdout s) {
  switch (s) {
    case Stdout::Pipe: return "pipe";
    case Stdout::File: return "file";
    case Stdout::Closed: return "closed";
    case Stdout::NoReader: return "pipe_without_reader";
    case Stdout::Terminal: return "terminal";
  }
  return "?";
}

inline void PrintTo(Stdout s, std::ostream* os) { *os << name_of(s); }

struct Options {
  Stdout stdout_to = Stdout::File;
  // Runs in the child between fork and exec: resource limits, signals.
  std::function<void()> in_child;
  // The command's name as the program receives it (its entry 0).
  std::string argv0 = "doscopy";
  // The binary to run: the shipped command unless a test compares another.
  const char* program = DOSCOPY_PATH;
};

struct Outcome {
  std::string out;  // every byte written to standard output
  std::string err;  // every byte written to standard error
  int status = -1;  // exit status, or -1 when a signal ended the process
  int signal = 0;
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Everything about a directory tree that a copy could disturb: names, kinds,
// permissions, contents, link targets and inode numbers (a file replaced by
// a new one of the same content still counts as a change).
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + p.string());
    std::string d = std::to_string(st.st_mode) + " ino " + std::to_string(st.st_ino) + " ";
    if (S_ISLNK(st.st_mode)) {
      d += "-> " + fs::read_symlink(p).string();
    } else if (S_ISREG(st.st_mode)) {
      d += read_file(p);
    }
    tree[fs::relative(p, root).string()] = d;
  }
  return tree;
}

class Sandbox {
 public:
  Sandbox() {
    std::string tmpl = (fs::temp_directory_path() / "doscopy-e2e-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = tmpl;
    fs::create_directory(work());
  }
  ~Sandbox() {
    std::error_code ec;
    // Read-only files and directories must not stop the clean-up.
    for (auto& e : fs::recursive_directory_iterator(base_, ec)) {
      if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(base_, ec);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // The directory the command runs in; the captured output lives outside it
  // so that "nothing was created" can be checked by listing it.
  fs::path work() const { return base_ / "work"; }
  fs::path operator/(const std::string& name) const { return work() / name; }

  void put(const std::string& name, const std::string& bytes) const { write_file(work() / name, bytes); }
  std::string get(const std::string& name) const { return read_file(work() / name); }
  bool has(const std::string& name) const {
    std::error_code ec;
    return fs::symlink_status(work() / name, ec).type() != fs::file_type::not_found;
  }

  Outcome run(const std::vector<std::string>& args, const Options& options = {}) const {
    const fs::path out_file = base_ / "stdout";
    const fs::path err_file = base_ / "stderr";
    // The command's name, as a shell gives it: a deep build tree's full path
    // could pass the 125 characters that a DOS program path may hold.
    std::vector<std::string> argv_strings{options.argv0};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    // A build for another machine: the emulator's own words first, then its
    // option for the name the command is to see, then the binary.
    const char* program = options.program;
    const char* emulator[] = {DOSCOPY_EMULATOR nullptr};
    if (emulator[0] != nullptr) {
      std::vector<std::string> words(std::begin(emulator), std::end(emulator) - 1);
      words.insert(words.end(), {DOSCOPY_EMULATOR_ARGV0, options.argv0, options.program});
      argv_strings.erase(argv_strings.begin());
      argv_strings.insert(argv_strings.begin(), words.begin(), words.end());
      program = emulator[0];
    }
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    const bool piped = options.stdout_to == Stdout::Pipe || options.stdout_to == Stdout::NoReader;
    if (piped && ::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    if (options.stdout_to == Stdout::NoReader) ::close(pipe_fds[0]);
    int terminal = -1;
    int terminal_side = -1;
    if (options.stdout_to == Stdout::Terminal) open_terminal(&terminal, &terminal_side);

    // Between fork and exec the child must not allocate: another thread of
    // the test (a FIFO's writer, a typist at a terminal) may hold the
    // allocator's lock at the fork, and under the sanitizers that lock is
    // not reset in the child, which then hangs before its alarm is set.
    const std::string work_dir = work().string();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      if (::chdir(work_dir.c_str()) != 0) ::_exit(120);
      int in = ::open("/dev/null", O_RDONLY);
      int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(err, 2) < 0) ::_exit(121);
      switch (options.stdout_to) {
        case Stdout::Pipe:
        case Stdout::NoReader:
          if (::dup2(pipe_fds[1], 1) < 0) ::_exit(122);
          break;
        case Stdout::File: {
          int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (out < 0 || ::dup2(out, 1) < 0) ::_exit(122);
          break;
        }
        case Stdout::Closed:
          ::close(1);
          break;
        case Stdout::Terminal:
          if (::dup2(terminal_side, 1) < 0) ::_exit(122);
          break;
      }
      // Only 0, 1 and 2 may reach the command.
      for (int fd = 3; fd < 256; ++fd) ::close(fd);
      // Every signal at its default and none blocked, as from a terminal:
      // under nohup, or as a shell's background job, the tests inherit HUP,
      // or INT and QUIT, ignored, and the command rightly leaves an ignored
      // signal ignored. A case that wants one ignored says so in in_child.
      for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) ::signal(signal, SIG_DFL);
      }
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (options.in_child) options.in_child();
      ::execv(program, argv.data());
      ::_exit(127);
    }

    Outcome outcome;
    if (options.stdout_to == Stdout::Pipe) {
      ::close(pipe_fds[1]);
      outcome.out = drain(pipe_fds[0]);
      ::close(pipe_fds[0]);
    } else if (options.stdout_to == Stdout::NoReader) {
      ::close(pipe_fds[1]);
    } else if (options.stdout_to == Stdout::Terminal) {
      ::close(terminal_side);
      outcome.out = drain(terminal);
      ::close(terminal);
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
      if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    if (WIFEXITED(wstatus)) {
      outcome.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
      outcome.signal = WTERMSIG(wstatus);
    }
    if (options.stdout_to == Stdout::File) outcome.out = read_file(out_file);
    outcome.err = read_file(err_file);
    return outcome;
  }

 private:
  // The command's side stays open until the fork so that the raw settings
  // are in force when it starts writing.
  static void open_terminal(int* master, int* side) {
    *master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (*master < 0 || ::grantpt(*master) != 0 || ::unlockpt(*master) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    *side = ::open(::ptsname(*master), O_RDWR | O_NOCTTY);
    struct termios t;
    if (*side < 0 || ::tcgetattr(*side, &t) != 0) throw std::runtime_error("cannot open the terminal side");
    ::cfmakeraw(&t);
    ::tcsetattr(*side, TCSANOW, &t);
  }

  // Reads until the last writer is gone: end of file on a pipe, EIO on a
  // terminal whose other side has been closed.
  static std::string drain(int fd) {
    std::string bytes;
    char chunk[4096];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes;
  }

  fs::path base_;
};

// Bytes shown readably in failure messages: printable ASCII as is, the rest
// as \xNN, long strings cut short.
inline std::string shown(const std::string& bytes, size_t limit = 200) {
  static const char hex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      s += static_cast<char>(c);
    } else {
      s += "\\x";
      s += hex[c >> 4];
      s += hex[c & 15];
    }
  }
  if (bytes.size() > limit) s += "... (" + std::to_string(bytes.size()) + " bytes)";
  return s;
}

inline bool is_prefix(const std::string& part, const std::string& whole) {
  return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// Where two byte strings first differ, for messages about large files.
inline std::string first_difference(const std::string& got, const std::string& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "identical";
  auto around = [i](const std::string& s) {
    size_t from = i < 16 ? 0 : i - 16;
    return shown(s.substr(from, 40));
  };
  return "sizes " + std::to_string(got.size()) + " / " + std::to_string(want.size()) + ", first difference at " +
         std::to_string(i) + ": got \"" + around(got) + "\", want \"" + around(want) + "\"";
}

}  // namespace e2e
