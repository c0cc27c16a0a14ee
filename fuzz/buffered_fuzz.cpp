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
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "differential.h"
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
  uint8_t* room(int16_t handle, uint16_t size);                                                \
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

namespace {

using namespace differential;

// A provider over one build of the layer and its host, as the POSIX and
// Win32 providers stand over theirs: buffered handles go to the layer, the
// others straight to the host.
template <typename Faults, auto& L_open, auto& L_active, auto& L_read, auto& L_write, auto& L_room, auto& L_seek,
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
            // As the text steps do: built in the layer's room when it offers
            // one, which the same write then takes where it stands.
            const void* from = data.data();
            if (uint8_t* place = L_room(h, op.count)) {
              std::memcpy(place, data.data(), op.count);
              from = place;
            }
            r.code = L_write(h, from, op.count, &done);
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
  return play<g::host::fake::Faults, g::buffered::open, g::buffered::active, g::buffered::read, g::buffered::write, g::buffered::room,
              g::buffered::seek, g::buffered::settle, g::buffered::before_emptying, g::buffered::close,
              g::buffered::flush_all, g::buffered::read_through, g::buffered::write_through, g::host::seek,
              g::host::fake::reset, g::host::fake::open, g::host::fake::close, g::host::fake::empty,
              g::host::fake::set_length, g::host::fake::file, g::host::fake::position, g::host::fake::holds>(
      initial, f, ops, stop);
}

Run through(const std::string& initial, const t::host::fake::Faults& f, const std::vector<Op>& ops, int stop) {
  return play<t::host::fake::Faults, t::buffered::open, t::buffered::active, t::buffered::read, t::buffered::write, t::buffered::room,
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
    if (in.ConsumeBool()) {
      gf.bad_spot = in.ConsumeIntegralInRange<long>(0, initial_size - 1);
    } else {
      gf.bad_spot = in.ConsumeIntegralInRange<long>(1, 3) * 65536;
      gf.bad_spot += in.ConsumeIntegralInRange<long>(0, 1100);
    }
  }
  gf.no_memory = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  const t::host::fake::Faults tf{gf.room, gf.write_chunk, gf.read_chunk, gf.bad_spot, gf.no_memory};
  const std::vector<Op> ops = read_ops(in, 300);

  Run reference = through(initial, tf, ops, -1);
  const int stop = first_fault(reference);
  if (stop >= 0) reference = through(initial, tf, ops, stop);
  Run gathered = gathering(initial, gf, ops, stop);
  compare(ops, gathered, reference, stop);
  return 0;
}
