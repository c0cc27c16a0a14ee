// The buffering layer against the same layer built to send every call
// straight through (linked in beside it under another namespace), each over
// a host in memory with the same faults: a limit of room (a full disk),
// writes that take only part of what they are given, reads that give only
// part of what is asked, a byte whose reads fail, and no memory for a
// buffer. Random sequences of open, create, read, write (count 0 included),
// seek and close on up to three handles of one file, as a provider makes
// them. Until the first call where writing through meets a fault, every
// code, count, byte read and position must be the same, and the layer must
// let go of every hold; then both close their handles, the files must be
// the same bytes, and a write that did not fit must have been reported.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fake_host.h"
#include "platform/buffered.h"
#include "platform/host.h"

#define DECLARE_LAYER                                                                          \
  namespace platform {                                                                         \
  namespace host {                                                                             \
  struct Identity {                                                                            \
    uint64_t volume;                                                                           \
    uint64_t file;                                                                             \
    bool operator==(const Identity&) const = default;                                          \
  };                                                                                           \
  uint16_t seek(int16_t handle, int64_t offset, uint8_t origin, int64_t* to);                  \
  namespace fake {                                                                             \
  struct Faults {                                                                              \
    long room = -1;                                                                            \
    uint32_t write_chunk = 0;                                                                  \
    uint32_t read_chunk = 0;                                                                   \
    long bad_spot = -1;                                                                        \
    bool no_memory = false;                                                                    \
  };                                                                                           \
  void reset(const std::string& initial, const Faults& faults);                                \
  void open(int16_t handle);                                                                   \
  void close(int16_t handle);                                                                  \
  void empty();                                                                                \
  uint16_t set_length(int16_t handle);                                                         \
  const std::string& file();                                                                   \
  int64_t position(int16_t handle);                                                            \
  int holds();                                                                                 \
  }                                                                                            \
  }                                                                                            \
  namespace buffered {                                                                         \
  void open(int16_t handle, host::Identity file, uint8_t access);                              \
  bool active(int16_t handle);                                                                 \
  uint16_t read(int16_t handle, void* buffer, uint16_t count, uint16_t* done);                 \
  uint16_t write(int16_t handle, const void* buffer, uint16_t count, uint16_t* done);          \
  uint16_t seek(int16_t handle, int32_t offset, uint8_t origin, int64_t* to);                  \
  uint16_t settle(int16_t handle);                                                             \
  void before_emptying(host::Identity file);                                                   \
  uint16_t close(int16_t handle);                                                              \
  bool flush_all();                                                                            \
  uint16_t read_through(int16_t handle, void* buffer, uint32_t count, uint32_t* done);         \
  uint16_t write_through(int16_t handle, const void* buffer, uint32_t count, uint32_t* done);  \
  }                                                                                            \
  }

namespace dosrt_through {
DECLARE_LAYER
}

#define CHECK(cond, ...)                                                             \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::fprintf(stderr, "%s:%d: CHECK(%s) failed: ", __FILE__, __LINE__, #cond); \
      std::fprintf(stderr, __VA_ARGS__);                                             \
      std::fprintf(stderr, "\n");                                                    \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

namespace {

struct Op {
  uint8_t kind;  // 0 open, 1 create, 2 read, 3 write, 4 seek, 5 close
  uint8_t slot;
  uint8_t access;
  uint16_t count;
  int32_t offset;
  uint8_t origin;
};

struct Result {
  uint16_t code = 0;
  int64_t value = 0;  // count done, position
  std::string bytes;
  bool fault = false;  // writing through met a fault of the host here
};

struct Run {
  std::vector<Result> results;
  std::vector<uint16_t> closes;
  std::string file;
};

std::string noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// A provider over one build of the layer and its host, as the POSIX and
// Win32 providers stand over theirs: buffered handles go to the layer, the
// others straight to the host.
template <typename Faults, auto& L_open, auto& L_active, auto& L_read, auto& L_write, auto& L_seek,
          auto& L_settle, auto& L_before_emptying, auto& L_close, auto& L_flush_all, auto& L_read_through,
          auto& L_write_through, auto& H_seek, auto& F_reset, auto& F_open, auto& F_close, auto& F_empty,
          auto& F_set_length, auto& F_file, auto& F_position, auto& F_holds>
Run play(const std::string& initial, const Faults& faults, const std::vector<Op>& ops, int stop) {
  F_reset(initial, faults);
  Run run;
  bool open[3] = {false, false, false};
  auto opened = [&](int16_t h, uint8_t access) {
    F_open(h);
    L_open(h, {1, 1}, access);
  };
  for (size_t i = 0; i < ops.size() && (stop < 0 || static_cast<int>(i) <= stop); ++i) {
    const Op& op = ops[i];
    const int16_t h = static_cast<int16_t>(5 + op.slot);
    Result r;
    switch (op.kind) {
      case 0:
        if (open[op.slot]) break;
        opened(h, op.access);
        open[op.slot] = true;
        break;
      case 1:
        if (open[op.slot]) break;
        L_before_emptying({1, 1});
        F_empty();
        opened(h, 2);
        open[op.slot] = true;
        break;
      case 2: {
        if (!open[op.slot]) break;
        std::string buffer(op.count, '\0');
        int64_t at = F_position(h);
        uint16_t done = 0;
        if (L_active(h)) {
          r.code = L_read(h, buffer.data(), op.count, &done);
        } else {
          uint32_t n = 0;
          r.code = L_read_through(h, buffer.data(), op.count, &n);
          done = static_cast<uint16_t>(n);
          r.fault = r.code != 0 || (done < op.count && at + done < static_cast<int64_t>(F_file().size()));
        }
        r.value = done;
        r.bytes = buffer.substr(0, done);
        break;
      }
      case 3: {
        if (!open[op.slot]) break;
        uint16_t done = 0;
        if (op.count == 0) {
          if (L_active(h)) r.code = L_settle(h);
          if (r.code == 0) r.code = F_set_length(h);
        } else {
          std::string data = noise(op.count, static_cast<uint32_t>(i));
          if (L_active(h)) {
            r.code = L_write(h, data.data(), op.count, &done);
          } else {
            uint32_t n = 0;
            r.code = L_write_through(h, data.data(), op.count, &n);
            done = static_cast<uint16_t>(n);
            r.fault = r.code != 0 || done < op.count;
          }
        }
        r.value = done;
        break;
      }
      case 4: {
        if (!open[op.slot]) break;
        int64_t to = -1;
        r.code = L_active(h) ? L_seek(h, op.offset, op.origin, &to) : H_seek(h, op.offset, op.origin, &to);
        r.value = to;
        break;
      }
      case 5:
        if (!open[op.slot]) break;
        r.code = L_active(h) ? L_close(h) : 0;
        F_close(h);
        open[op.slot] = false;
        break;
    }
    CHECK(F_holds() == 0, "call %zu (kind %d) left %d holds", i, op.kind, F_holds());
    run.results.push_back(r);
  }
  for (int slot = 0; slot < 3; ++slot) {
    const int16_t h = static_cast<int16_t>(5 + slot);
    if (!open[slot]) continue;
    run.closes.push_back(L_active(h) ? L_close(h) : 0);
    F_close(h);
  }
  L_flush_all();
  run.file = F_file();
  return run;
}

namespace g = dosrt::platform;
namespace t = dosrt_through::platform;

Run gathering(const std::string& initial, const g::host::fake::Faults& f, const std::vector<Op>& ops, int stop) {
  return play<g::host::fake::Faults, g::buffered::open, g::buffered::active, g::buffered::read, g::buffered::write,
              g::buffered::seek, g::buffered::settle, g::buffered::before_emptying, g::buffered::close,
              g::buffered::flush_all, g::buffered::read_through, g::buffered::write_through, g::host::seek,
              g::host::fake::reset, g::host::fake::open, g::host::fake::close, g::host::fake::empty,
              g::host::fake::set_length, g::host::fake::file, g::host::fake::position, g::host::fake::holds>(
      initial, f, ops, stop);
}

Run through(const std::string& initial, const t::host::fake::Faults& f, const std::vector<Op>& ops, int stop) {
  return play<t::host::fake::Faults, t::buffered::open, t::buffered::active, t::buffered::read, t::buffered::write,
              t::buffered::seek, t::buffered::settle, t::buffered::before_emptying, t::buffered::close,
              t::buffered::flush_all, t::buffered::read_through, t::buffered::write_through, t::host::seek,
              t::host::fake::reset, t::host::fake::open, t::host::fake::close, t::host::fake::empty,
              t::host::fake::set_length, t::host::fake::file, t::host::fake::position, t::host::fake::holds>(
      initial, f, ops, stop);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const size_t initial_size = in.ConsumeIntegralInRange<size_t>(0, 200000);
  const std::string initial = noise(initial_size, in.ConsumeIntegral<uint32_t>());
  g::host::fake::Faults gf;
  if (in.ConsumeBool()) gf.room = in.ConsumeIntegralInRange<long>(0, 300000);
  if (in.ConsumeBool()) gf.write_chunk = in.ConsumeIntegralInRange<uint32_t>(1, 70000);
  if (in.ConsumeBool()) gf.read_chunk = in.ConsumeIntegralInRange<uint32_t>(1, 70000);
  if (in.ConsumeBool() && initial_size > 0) {
    // Anywhere, or just past a read ahead's end, where a window read
    // before it and the calls after it meet.
    gf.bad_spot = in.ConsumeBool() ? in.ConsumeIntegralInRange<long>(0, initial_size - 1)
                                   : in.ConsumeIntegralInRange<long>(1, 3) * 65536 + in.ConsumeIntegralInRange<long>(0, 1100);
  }
  gf.no_memory = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  const t::host::fake::Faults tf{gf.room, gf.write_chunk, gf.read_chunk, gf.bad_spot, gf.no_memory};
  std::vector<Op> ops;
  while (in.remaining_bytes() > 0 && ops.size() < 300) {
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

  Run reference = through(initial, tf, ops, -1);
  int stop = -1;
  for (size_t i = 0; i < reference.results.size(); ++i) {
    if (reference.results[i].fault) {
      stop = static_cast<int>(i);
      break;
    }
  }
  if (stop >= 0) reference = through(initial, tf, ops, stop);
  Run gathered = gathering(initial, gf, ops, stop);

  const size_t same = stop < 0 ? ops.size() : static_cast<size_t>(stop);
  for (size_t i = 0; i < same; ++i) {
    const Result &a = gathered.results[i], &b = reference.results[i];
    CHECK(a.code == b.code && a.value == b.value && a.bytes == b.bytes,
          "call %zu (kind %d): code %d value %lld, writing through gives code %d value %lld", i, ops[i].kind, a.code,
          static_cast<long long>(a.value), b.code, static_cast<long long>(b.value));
  }
  CHECK(gathered.file == reference.file, "the files differ: %zu bytes against %zu", gathered.file.size(),
        reference.file.size());
  if (stop >= 0 && ops[stop].kind == 3 && ops[stop].count != 0) {
    bool told = gathered.results[stop].code != 0 || gathered.results[stop].value < ops[stop].count;
    for (uint16_t c : gathered.closes) told = told || c != 0;
    for (size_t i = stop; i < gathered.results.size(); ++i) told = told || (ops[i].kind == 5 && gathered.results[i].code != 0);
    CHECK(told, "the write that did not fit (call %d: %u bytes) went unreported", stop, ops[stop].count);
  }
  return 0;
}
