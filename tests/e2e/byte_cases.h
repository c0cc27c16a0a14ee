// The byte cases both builds are judged on: the Linux end-to-end tests run
// each source through build/doscopy, and e2e_export_cases writes them out
// as files for dos/dosbox_suite.py, which runs them through DOSCOPY.EXE in
// DOSBox. A case added here runs on both.
//
// Offsets near 128 and 512 sit on the edges of the write pieces and the
// stream buffers, where a CR LF pair or a Ctrl-Z can be split between two
// reads. Names are used as test names: letters, digits and underscores.
#pragma once

#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct ByteCase {
  std::string name;
  std::string source;
};

// Test parameters are shown by their names, not their bytes.
inline void PrintTo(const ByteCase& c, std::ostream* os) { *os << c.name; }

// `length` letters a..z over and over, with the given bytes put at the given
// offsets. Letters that differ from their neighbours show a shift at once.
inline std::string letters(size_t length, std::vector<std::pair<size_t, std::string>> placed = {}) {
  std::string s;
  for (size_t i = 0; i < length; ++i) s += static_cast<char>('a' + i % 26);
  for (auto& [at, bytes] : placed) s.replace(at, bytes.size(), bytes);
  return s;
}

inline std::string every_byte_but_ctrl_z() {
  std::string s;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) {
      if (b != 0x1A) s += static_cast<char>(b);
    }
  }
  return s;
}

inline std::string repeated(const std::string& piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// Small hand-made sources, each aimed at one rule or one boundary.
inline std::vector<ByteCase> byte_cases() {
  using namespace std::string_literals;
  return {
      {"empty", ""},
      {"three_letters_no_final_lf", "abc"},
      {"bare_lf_lines", "one\ntwo\nthree\n"},
      {"crlf_lines", "one\r\ntwo\r\nthree\r\n"},
      {"mixed_line_ends", "unix\ndos\r\nold mac\rend"},
      {"lone_cr_between_letters", "a\rb"},
      {"runs_of_crs", "a\r\r\r\nb\r\r\rc\r\r"},
      {"only_crs", "\r\r\r\r\r"},
      {"cr_last_byte", "abc\r"},
      {"only_lfs", "\n\n\n"},
      {"ctrl_z_in_the_middle", "abc\x1a" "def\n"},
      {"ctrl_z_first", "\x1a" "abc\n"},
      {"ctrl_z_last", "abc\n\x1a"},
      {"two_ctrl_z", "ab\x1a" "cd\x1a" "ef"},
      {"cr_before_ctrl_z", "ab\r\x1a" "cd"},
      {"nul_and_ff", "a\0b\xff" "c\n\0\0\xff\xff"s},
      {"ff_last_byte", "abc\xff"},
      {"ff_only", "\xff"},
      {"every_byte_value_then_ctrl_z", every_byte_but_ctrl_z() + "\x1a" "after"},
      {"cr_at_511", letters(1200, {{511, "\r"}})},
      {"cr_at_512", letters(1200, {{512, "\r"}})},
      {"cr_at_513", letters(1200, {{513, "\r"}})},
      {"cr_lf_ending_the_first_512", letters(1200, {{510, "\r\n"}})},
      {"cr_lf_straddling_512", letters(1200, {{511, "\r\n"}})},
      {"cr_lf_straddling_1024", letters(1200, {{1023, "\r\n"}})},
      {"cr_lf_at_512", letters(1200, {{512, "\r\n"}})},
      {"cr_cr_straddling_512", letters(1200, {{511, "\r\r"}})},
      {"cr_cr_lf_straddling_512", letters(1200, {{511, "\r\r\n"}})},
      {"cr_at_511_then_ctrl_z", letters(1200, {{511, "\r\x1a"}})},
      {"cr_at_511_file_end", letters(511) + "\r"},
      {"cr_at_511_then_one_letter", letters(511) + "\rz"},
      {"ctrl_z_at_511", letters(1200, {{511, "\x1a"}})},
      {"ctrl_z_at_512", letters(1200, {{512, "\x1a"}})},
      {"ff_at_511_and_512", letters(1200, {{511, "\xff\xff"}})},
      {"crs_across_512", letters(1200, {{500, std::string(30, '\r')}})},
      {"crs_filling_a_buffer", "x" + std::string(1100, '\r') + "y"},
      {"crs_only_1500", std::string(1500, '\r')},
      {"lf_at_126", letters(400, {{126, "\n"}})},
      {"lf_at_127", letters(400, {{127, "\n"}})},
      {"lf_at_128", letters(400, {{128, "\n"}})},
      {"lfs_at_127_and_128", letters(400, {{127, "\n\n"}})},
      {"lf_ending_every_128", repeated(std::string(127, 'y') + "\n", 40)},
      {"lf_at_511", letters(1200, {{511, "\n"}})},
      {"lf_at_512", letters(1200, {{512, "\n"}})},
      {"exactly_512_letters", letters(512)},
      {"exactly_513_letters", letters(513)},
      {"lfs_only_600", std::string(600, '\n')},
      {"lfs_only_5000", std::string(5000, '\n')},
      {"short_lines", repeated("ab\n", 700)},
      {"crlf_short_lines", repeated("ab\r\n", 700)},
  };
}

// Large seeded files. Each one is drawn from an alphabet; a Ctrl-Z is put in
// only where the case asks for it. They are kept as recipes and drawn only
// when a test runs: every Linux test is a process of its own, and drawing
// megabytes in each of them would cost more than the tests themselves.
// DOSBox runs them too: it copies the largest in about a second, and they
// are the only sources that take DOSCOPY.EXE past 64 KiB.
struct SeededCase {
  const char* name;
  size_t size;
  std::string alphabet;  // empty: every byte value except Ctrl-Z
  size_t ctrl_z_at;      // npos: none
};

inline void PrintTo(const SeededCase& c, std::ostream* os) { *os << c.name; }

inline std::vector<SeededCase> seeded_cases() {
  return {
      {"random_bytes_no_ctrl_z", 3u << 20, "", std::string::npos},
      {"random_bytes_ctrl_z_late", 2u << 20, "", (3u << 19) + 7},
      {"text_dense_in_cr_and_lf", 2u << 20, "\r\n\r\n\r\nab", std::string::npos},
      {"text_with_ctrl_z_near_the_end", 1u << 20, "\r\nabcdefg \xff", (1u << 20) - 3},
  };
}

inline std::string seeded_source(const SeededCase& c) {
  std::mt19937 rng(20240611);
  std::string source(c.size, '\0');
  if (c.alphabet.empty()) {
    std::uniform_int_distribution<int> byte(0, 254);
    for (auto& ch : source) {
      int b = byte(rng);
      ch = static_cast<char>(b >= 0x1A ? b + 1 : b);
    }
  } else {
    std::uniform_int_distribution<size_t> pick(0, c.alphabet.size() - 1);
    for (auto& ch : source) ch = c.alphabet[pick(rng)];
  }
  if (c.ctrl_z_at != std::string::npos) source[c.ctrl_z_at] = '\x1a';
  return source;
}

}  // namespace e2e
