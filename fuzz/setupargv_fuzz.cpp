// _setupargv over random command tails, program paths and stack room,
// against a model of the splitting rules: blanks, tabs and the CR separate
// arguments outside quotes; a double quote ends the current argument and
// toggles quoting; a backslash before a double quote is a literal quote; a
// zero byte ends the current argument; no argument is ever empty. Start-up
// must stop (status 3) when the path is too long or the strings and the
// vector do not fit, and never write outside the room it was given.
#include "check.h"

#include <cstring>

namespace {

constexpr uint16_t ENV_SEGMENT = 0x0E00;
constexpr int LITERAL_QUOTE = 0x100;

std::vector<std::string> split(const std::string& tail) {
  // The L characters and the CR that DOS puts after them.
  std::string bytes = tail + '\r';
  std::vector<int> tokens;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\\' && i + 1 < bytes.size() && bytes[i + 1] == '"') {
      tokens.push_back(LITERAL_QUOTE);
      ++i;
    } else {
      tokens.push_back(static_cast<uint8_t>(bytes[i]));
    }
  }
  std::vector<std::string> args;
  std::string current;
  bool quoted = false;
  auto finish = [&] {
    if (!current.empty()) args.push_back(current);
    current.clear();
  };
  for (int t : tokens) {
    if (t == LITERAL_QUOTE) {
      current += '"';
    } else if (t == 0) {
      finish();
    } else if (t == '"') {
      finish();
      quoted = !quoted;
    } else if (!quoted && (t == ' ' || t == '\t' || t == '\r')) {
      finish();
    } else {
      current += static_cast<char>(t);
    }
  }
  finish();
  return args;
}

// Bytes dense in what the splitting looks at.
std::string tail_bytes(const std::vector<uint8_t>& raw) {
  static const char SPECIAL[] = {' ', '\t', '"', '\\', '\r', '\0', '"', ' '};
  std::string out;
  for (uint8_t b : raw) out += (b & 1) ? SPECIAL[(b >> 1) & 7] : static_cast<char>(b >> 1 ? b : 'a');
  return out;
}

bool inside(const void* p, size_t n, const uint8_t* base, size_t room) {
  auto a = reinterpret_cast<uintptr_t>(p);
  auto lo = reinterpret_cast<uintptr_t>(base);
  return a >= lo && a + n <= lo + room;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  fake::reset();
  dosrt::_argc = dosrt::_C0argc = 0;
  dosrt::_argv = dosrt::_C0argv = nullptr;

  const bool dos3 = in.ConsumeBool();
  const uint16_t room = in.ConsumeBool() ? 4096 : in.ConsumeIntegralInRange<uint16_t>(0, 700);
  std::string path = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 140));
  for (char& c : path) {
    if (c == '\0') c = 'p';
  }
  const std::string tail = tail_bytes(in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 300)));

  // An environment of one string, the word after the list, then the path.
  std::string env("PATH=X\0\0\x01\0", 10);
  env += path;
  env += '\0';
  fake::set_environment(env);
  fake::set_version(dos3 ? 0x0005 : 0x1E02);
  fake::set_tail(tail);
  fake::set_argument_room(room);
  dosrt::_osmajor = dos3 ? 5 : 2;
  dosrt::_envseg = ENV_SEGMENT;
  dosrt::_envLng = 8;  // "PATH=X", its zero and the zero that closes the list

  bool stopped = false;
  try {
    dosrt::_setupargv();
  } catch (const fake::Terminated& t) {
    CHECK(t.status == 3, "terminated with %u", t.status);
    CHECK(fake::count("write_handle", 2) == 1, "the stop wrote no message");
    stopped = true;
  }

  const std::string entry0 = dos3 ? path : "";
  const std::vector<std::string> args = split(tail);
  const size_t strings = entry0.size() + 1 + tail.size() + 2;
  const size_t vector = sizeof(char*) * (args.size() + 2);
  if (dos3 && path.size() > 125) {
    CHECK(stopped, "a path of %zu characters was accepted", path.size());
    return 0;
  }
  if (strings + vector > room) {
    CHECK(stopped, "strings %zu and vector %zu fit in %u", strings, vector, room);
    return 0;
  }
  if (strings + vector + alignof(char*) <= room) CHECK(!stopped, "stopped with room to spare");
  if (stopped) return 0;

  const uint8_t* base = fake::argument_base();
  CHECK(dosrt::_argc == static_cast<int16_t>(args.size() + 1), "_argc %d, the model %zu", dosrt::_argc,
        args.size() + 1);
  CHECK(dosrt::_C0argc == dosrt::_argc && dosrt::_C0argv == dosrt::_argv, "the C0 copies differ");
  char** argv = dosrt::_argv;
  CHECK(inside(argv, sizeof(char*) * (args.size() + 2), base, room), "the vector lies outside the room");
  CHECK(argv[args.size() + 1] == nullptr, "the vector is not closed by a null");
  for (size_t i = 0; i <= args.size(); ++i) {
    const std::string& want = i == 0 ? entry0 : args[i - 1];
    CHECK(argv[i] != nullptr && inside(argv[i], want.size() + 1, base, room), "entry %zu lies outside the room", i);
    CHECK(std::memcmp(argv[i], want.data(), want.size()) == 0 && argv[i][want.size()] == '\0',
          "entry %zu is \"%s\", the model \"%s\"", i, argv[i], want.c_str());
  }
  return 0;
}
