// What the two targets that hold the buffering layer to its write-through
// build share (posix_fuzz on real files, buffered_fuzz over a host in
// memory): the calls they play, what each call gave, and the comparison.
// Until the first call where writing through meets a fault of the host,
// every code, count, byte read and position must be the same; then both
// close their handles, the files must be the same bytes, and a write that
// did not fit must have been reported by the gathering build.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#define CHECK(cond, ...)                                                             \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::fprintf(stderr, "%s:%d: CHECK(%s) failed: ", __FILE__, __LINE__, #cond); \
      std::fprintf(stderr, __VA_ARGS__);                                             \
      std::fprintf(stderr, "\n");                                                    \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

namespace differential {

struct Op {
  uint8_t kind;  // 0 open, 1 create, 2 read, 3 write, 4 seek, 5 close
  uint8_t slot;  // one of three handles
  uint8_t access;
  uint16_t count;
  int32_t offset;
  uint8_t origin;
};

struct Result {
  uint16_t code = 0;
  int64_t value = 0;  // count done, position, handle
  std::string bytes;
  bool fault = false;  // writing through met a fault of the host here
};

struct Run {
  std::vector<Result> results;
  std::vector<uint16_t> closes;  // of the handles left open at the end
  std::string file;
};

inline std::string noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// The calls, from what is left of the input: counts of the runtime's own
// pieces and refills, tiny ones, about a read-ahead window, or any.
inline std::vector<Op> read_ops(FuzzedDataProvider& in, size_t most) {
  std::vector<Op> ops;
  while (in.remaining_bytes() > 0 && ops.size() < most) {
    Op op{};
    op.kind = in.ConsumeIntegralInRange<uint8_t>(0, 5);
    op.slot = in.ConsumeIntegralInRange<uint8_t>(0, 2);
    op.access = in.ConsumeIntegralInRange<uint8_t>(0, 2);
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
      case 0: op.count = 128; break;
      case 1: op.count = 512; break;
      case 2: op.count = in.ConsumeIntegralInRange<uint16_t>(0, 3); break;
      case 3: op.count = 65535 - in.ConsumeIntegralInRange<uint16_t>(0, 600); break;  // a window at a time
      default: op.count = in.ConsumeIntegral<uint16_t>();
    }
    op.origin = in.ConsumeIntegralInRange<uint8_t>(0, 2);
    op.offset = in.ConsumeIntegralInRange<int32_t>(op.origin == 0 ? 0 : -70000, 250000);
    ops.push_back(op);
  }
  return ops;
}

// The call where writing through first met a fault, or -1.
inline int first_fault(const Run& reference) {
  for (size_t i = 0; i < reference.results.size(); ++i) {
    if (reference.results[i].fault) return static_cast<int>(i);
  }
  return -1;
}

inline void compare(const std::vector<Op>& ops, const Run& gathered, const Run& reference, int stop) {
  const size_t same = stop < 0 ? ops.size() : static_cast<size_t>(stop);
  for (size_t i = 0; i < same; ++i) {
    const Result &g = gathered.results[i], &t = reference.results[i];
    CHECK(g.code == t.code && g.value == t.value && g.bytes == t.bytes,
          "call %zu (kind %d): code %d value %lld, writing through gives code %d value %lld", i, ops[i].kind, g.code,
          static_cast<long long>(g.value), t.code, static_cast<long long>(t.value));
  }
  CHECK(gathered.file == reference.file, "the files differ: %zu bytes against %zu", gathered.file.size(),
        reference.file.size());
  if (stop >= 0 && ops[stop].kind == 3) {
    bool told = gathered.results[stop].code != 0 || gathered.results[stop].value < ops[stop].count;
    for (uint16_t c : gathered.closes) told = told || c != 0;
    for (size_t i = stop; i < gathered.results.size(); ++i) {
      told = told || (ops[i].kind == 5 && gathered.results[i].code != 0);
    }
    CHECK(told, "the write that did not fit (call %d: %u bytes, writing through took %lld with code %d) went unreported",
          stop, ops[stop].count, static_cast<long long>(reference.results[stop].value), reference.results[stop].code);
  }
}

}  // namespace differential
