// Writes a deterministic text file of exactly SIZE bytes for the benchmark.
//   gen lf   SIZE PATH   prose: lines of 42 bytes on average ending in LF
//   gen crlf SIZE PATH   the same lines ending in CR LF
//   gen cr   SIZE PATH   prose LF lines, one byte in eight a lone CR
//   gen code SIZE PATH   code-like lines: indentation, short statements
//   gen long SIZE PATH   lines of 4,000 bytes ending in LF
// No Ctrl-Z anywhere: every tool has to copy the whole file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint64_t state = 0x9E3779B97F4A7C15u;

uint32_t next() {  // xorshift64*: the same file on every machine
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return static_cast<uint32_t>((state * 0x2545F4914F6CDD1Du) >> 32);
}

const char TEXT[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789     ,.;:-()\t";

char letter() { return TEXT[next() % (sizeof TEXT - 1)]; }

// Prose: a few empty and short lines, most 30 to 69 bytes; 42 bytes on
// average with the LF.
unsigned prose_length() {
  uint32_t r = next() % 100;
  if (r < 5) return 0;
  if (r < 20) return 1 + next() % 15;
  return 30 + next() % 40;
}

// Code: blocks nested up to five deep, four spaces a level, statements of
// 8 to 47 bytes, a closing brace or an empty line now and then.
void code_line(std::vector<char>& out, unsigned& depth) {
  uint32_t r = next() % 100;
  if (r < 8) return;  // an empty line
  if (r < 16 && depth > 0) --depth;
  out.insert(out.end(), depth * 4, ' ');
  if (r < 16) {
    out.push_back('}');
    return;
  }
  unsigned n = 8 + next() % 40;
  for (unsigned i = 0; i < n; ++i) {
    char c = letter();
    out.push_back(c == '\t' ? ' ' : c);
  }
  if (r < 26 && depth < 5) {
    out.insert(out.end(), {' ', '{'});
    ++depth;
  } else {
    out.push_back(';');
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: gen lf|crlf|cr|code|long SIZE PATH\n");
    return 2;
  }
  const std::string kind = argv[1];
  if (kind != "lf" && kind != "crlf" && kind != "cr" && kind != "code" && kind != "long") {
    std::fprintf(stderr, "gen: unknown kind %s\n", argv[1]);
    return 2;
  }
  uint64_t size = std::strtoull(argv[2], nullptr, 10);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }

  std::vector<char> block;
  block.reserve(1 << 20);
  uint64_t written = 0;
  unsigned depth = 0;
  while (written < size) {
    block.clear();
    while (block.size() < (1u << 20) - 8192) {
      if (kind == "code") {
        code_line(block, depth);
      } else {
        unsigned n = kind == "long" ? 3999 : prose_length();
        for (unsigned i = 0; i < n; ++i) {
          if (kind == "cr" && next() % 8 == 0) {
            block.push_back('\r');
            continue;
          }
          block.push_back(letter());
        }
        if (kind == "crlf") block.push_back('\r');
      }
      block.push_back('\n');
    }
    uint64_t take = size - written < block.size() ? size - written : block.size();
    if (std::fwrite(block.data(), 1, take, out) != take) {
      std::perror(argv[3]);
      return 1;
    }
    written += take;
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
