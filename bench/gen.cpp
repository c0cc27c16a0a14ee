// Writes a deterministic text file of exactly SIZE bytes for the benchmark.
//   gen lf   SIZE PATH   lines of mixed length ending in LF
//   gen crlf SIZE PATH   the same lines ending in CR LF
//   gen cr   SIZE PATH   LF lines with lone CRs scattered through them
// No Ctrl-Z anywhere: every tool has to copy the whole file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint64_t state = 0x9E3779B97F4A7C15u;

uint32_t next() {  // xorshift64*: the same file on every machine
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return static_cast<uint32_t>((state * 0x2545F4914F6CDD1Du) >> 32);
}

// Mostly prose-length lines, some empty, some short, a few long.
unsigned line_length() {
  uint32_t r = next() % 100;
  if (r < 5) return 0;
  if (r < 20) return 1 + next() % 15;
  if (r < 90) return 20 + next() % 60;
  return 80 + next() % 400;
}

const char TEXT[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789     ,.;:-()\t";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: gen lf|crlf|cr SIZE PATH\n");
    return 2;
  }
  const char* kind = argv[1];
  bool crlf = std::strcmp(kind, "crlf") == 0;
  bool lone_cr = std::strcmp(kind, "cr") == 0;
  if (!crlf && !lone_cr && std::strcmp(kind, "lf") != 0) {
    std::fprintf(stderr, "gen: unknown kind %s\n", kind);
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
  while (written < size) {
    block.clear();
    while (block.size() < (1u << 20) - 1024) {
      unsigned n = line_length();
      for (unsigned i = 0; i < n; ++i) {
        // One byte in eight a CR that no LF follows.
        if (lone_cr && next() % 8 == 0) {
          block.push_back('\r');
          continue;
        }
        block.push_back(TEXT[next() % (sizeof TEXT - 1)]);
      }
      if (crlf) block.push_back('\r');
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
