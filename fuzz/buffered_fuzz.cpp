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
//
// Inputs with an odd first byte play streams instead: a pipe read in bursts
// (or a disk file) copied into a slow pipe, a device that takes part of a
// write, a full one, one whose reader went away (or a disk file). Every
// read and every answer to whether a read would wait must be the same; the
// writes until writing through meets a fault; the destination must hold a
// prefix of what was written, the same bytes under both builds; and
// whenever the source waits, every byte reported written is there already.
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
  void streams(const fake_streams::Source& source, const fake_streams::Sink& sink);            \
  bool would_wait(int16_t handle);                                                             \
  const std::string& sink();                                                                   \
  void reported(uint32_t count);                                                               \
  int waits(bool writing);                                                                     \
  }                                                                                            \
  }                                                                                            \
  namespace buffered {                                                                         \
  void open(int16_t handle, host::Identity file, uint8_t access);                              \
  void open_stream(int16_t handle, uint8_t access);                                            \
  bool active(int16_t handle);                                                                 \
  const uint8_t* view(int16_t handle, uint16_t size);                                          \
  bool would_wait(int16_t handle);                                                             \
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

// --- Streams ------------------------------------------------------------------
//
// A source and a destination, as a copy has them: a pipe read in bursts or
// a disk file, into a pipe, a device or a disk file (not both files). The
// calls: reads of the source (from the shown window, now and then), writes
// to the destination (built in the offered room), the question whether a
// read would wait, the flush at exit, and closes.

struct StreamOp {
  uint8_t kind;  // 0 read, 1 write, 2 would a read wait, 3 flush all, 4 close the source, 5 close the destination
  uint16_t count;
  bool in_place;
};

bool writes(const StreamOp& op) { return op.kind == 1 || op.kind == 3 || op.kind == 5; }

struct Ends {
  fake_streams::Source source;  // `on` unless the source is the file
  fake_streams::Sink sink;      // `on` unless the destination is the file
  std::string file;             // the source file's bytes, when it is one
  long room = -1;               // the file's faults, as the disk runs have them
  uint32_t write_chunk = 0;
  long bad_spot = -1;
  bool no_memory = false;
};

struct StreamRun {
  std::vector<Result> results;
  uint16_t source_close = 0;    // of the ends left open at the end
  uint16_t sink_close = 0;
  std::string sink;             // what the destination holds
  std::string accepted;         // what the writes were told was written, in order
};

// One build of the layer and its host, as a provider calls them.
struct Layer {
  void (*reset)(const Ends& ends);
  void (*open)(int16_t handle, uint8_t access);
  void (*open_stream)(int16_t handle, uint8_t access);
  bool (*active)(int16_t handle);
  uint16_t (*read)(int16_t handle, void* buffer, uint16_t count, uint16_t* done);
  uint16_t (*write)(int16_t handle, const void* buffer, uint16_t count, uint16_t* done);
  uint8_t* (*room)(int16_t handle, uint16_t size);
  const uint8_t* (*view)(int16_t handle, uint16_t size);
  bool (*would_wait)(int16_t handle);
  uint16_t (*settle)(int16_t handle);
  uint16_t (*close)(int16_t handle);
  bool (*flush_all)();
  uint16_t (*read_through)(int16_t handle, void* buffer, uint32_t count, uint32_t* done);
  uint16_t (*write_through)(int16_t handle, const void* buffer, uint32_t count, uint32_t* done);
  bool (*host_would_wait)(int16_t handle);
  void (*host_close)(int16_t handle);
  const std::string& (*file)();
  const std::string& (*sink)();
  void (*reported)(uint32_t count);
  int (*holds)();
};

#define LAYER_OF(ns)                                                                                            \
  Layer {                                                                                                       \
    [](const Ends& e) {                                                                                         \
      ns::host::fake::reset(e.file, {e.room, e.write_chunk, 0, e.bad_spot, e.no_memory});           \
      ns::host::fake::streams(e.source, e.sink);                                                                \
    },                                                                                                          \
        [](int16_t h, uint8_t access) {                                                                         \
          ns::host::fake::open(h);                                                                              \
          ns::buffered::open(h, {1, 1}, access);                                                                \
        },                                                                                                      \
        ns::buffered::open_stream, ns::buffered::active, ns::buffered::read, ns::buffered::write,               \
        ns::buffered::room, ns::buffered::view, ns::buffered::would_wait, ns::buffered::settle,                 \
        ns::buffered::close, ns::buffered::flush_all, ns::buffered::read_through, ns::buffered::write_through,  \
        ns::host::fake::would_wait, ns::host::fake::close, ns::host::fake::file, ns::host::fake::sink,          \
        ns::host::fake::reported, ns::host::fake::holds                                                         \
  }

StreamRun play_streams(const Layer& L, const Ends& e, const std::vector<StreamOp>& ops) {
  L.reset(e);
  StreamRun run;
  const int16_t from = e.source.on ? fake_streams::SOURCE : 5;
  const int16_t to = e.sink.on ? fake_streams::SINK : 5;
  // As a provider opens them: a pipe read alone is read ahead, a pipe or
  // device written alone gathered; a disk file as the disk runs open it.
  if (e.source.on) {
    L.open_stream(from, 0);
  } else {
    L.open(from, 0);
  }
  if (e.sink.on) {
    L.open_stream(to, 1);
  } else {
    L.open(to, 1);
  }
  bool reading = true, writing = true;
  for (size_t i = 0; i < ops.size(); ++i) {
    const StreamOp& op = ops[i];
    Result r;
    switch (op.kind) {
      case 0: {
        // A provider answers a read of nothing itself.
        if (!reading || op.count == 0) break;
        uint16_t done = 0;
        if (L.active(from)) {
          const uint8_t* window = op.in_place ? L.view(from, op.count) : nullptr;
          if (window != nullptr) {
            r.code = L.read(from, const_cast<uint8_t*>(window), op.count, &done);
            r.bytes.assign(reinterpret_cast<const char*>(window), done);
          } else {
            std::string buffer(op.count, '\0');
            r.code = L.read(from, buffer.data(), op.count, &done);
            r.bytes = buffer.substr(0, done);
          }
        } else {
          std::string buffer(op.count, '\0');
          uint32_t n = 0;
          r.code = L.read_through(from, buffer.data(), op.count, &n);
          done = static_cast<uint16_t>(n);
          r.bytes = buffer.substr(0, done);
          // A stream's failure is the same under both builds; a bad spot
          // of a file fails reads that writing through makes and a read
          // ahead does not, and the other way round.
          r.fault = r.code != 0 && !e.source.on;
        }
        r.value = done;
        break;
      }
      case 1: {
        if (!writing) break;
        uint16_t done = 0;
        if (op.count == 0) {
          // A write of nothing sets a disk file's length; before it
          // everything gathered goes out.
          if (L.active(to)) r.code = L.settle(to);
        } else {
          std::string data = noise(op.count, static_cast<uint32_t>(i));
          if (L.active(to)) {
            const void* source = data.data();
            if (uint8_t* place = L.room(to, op.count)) {
              std::memcpy(place, data.data(), op.count);
              source = place;
            }
            r.code = L.write(to, source, op.count, &done);
          } else {
            uint32_t n = 0;
            r.code = L.write_through(to, data.data(), op.count, &n);
            done = static_cast<uint16_t>(n);
            r.fault = r.code != 0 || done < op.count;
          }
          run.accepted.append(data, 0, done);
          L.reported(done);
        }
        r.value = done;
        break;
      }
      case 2:
        if (!reading) break;
        // What a provider asks: the layer for a handle of its own, else
        // the host (a poll).
        r.value = L.active(from) ? L.would_wait(from) : L.host_would_wait(from);
        break;
      case 3:
        r.value = L.flush_all();
        break;
      case 4:
        if (!reading) break;
        r.code = L.active(from) ? L.close(from) : 0;
        L.host_close(from);
        reading = false;
        break;
      case 5:
        if (!writing) break;
        r.code = L.active(to) ? L.close(to) : 0;
        L.host_close(to);
        writing = false;
        break;
    }
    CHECK(L.holds() == 0, "call %zu (kind %d) left %d holds", i, op.kind, L.holds());
    run.results.push_back(r);
  }
  if (reading) {
    run.source_close = L.active(from) ? L.close(from) : 0;
    L.host_close(from);
  }
  if (writing) {
    run.sink_close = L.active(to) ? L.close(to) : 0;
    L.host_close(to);
  }
  CHECK(L.holds() == 0, "the closes left %d holds", L.holds());
  run.sink = e.sink.on ? L.sink() : L.file();
  return run;
}

// The first call of each kind (reading, `writes`) where writing through
// meets a fault of the host, or -1.
int first_fault(const std::vector<StreamOp>& ops, const StreamRun& reference, bool writing) {
  for (size_t i = 0; i < ops.size(); ++i) {
    if (reference.results[i].fault && writes(ops[i]) == writing) return static_cast<int>(i);
  }
  return -1;
}

void compare_streams(const std::vector<StreamOp>& ops, const StreamRun& gathered, const StreamRun& reference) {
  const int stop = first_fault(ops, reference, true);
  const int read_stop = first_fault(ops, reference, false);
  // Reads never depend on the destination, nor writes on the source: each
  // side is the same until writing through meets a fault of its own.
  for (size_t i = 0; i < ops.size(); ++i) {
    const int side_stop = writes(ops[i]) ? stop : read_stop;
    if (side_stop >= 0 && static_cast<int>(i) >= side_stop) continue;
    const Result &g = gathered.results[i], &t = reference.results[i];
    CHECK(g.code == t.code && g.value == t.value && g.bytes == t.bytes,
          "call %zu (kind %d, %u bytes): code %d value %lld, writing through gives code %d value %lld", i, ops[i].kind,
          ops[i].count, g.code, static_cast<long long>(g.value), t.code, static_cast<long long>(t.value));
  }
  CHECK(read_stop >= 0 || gathered.source_close == reference.source_close, "the source closes with %d, writing through with %d",
        gathered.source_close, reference.source_close);
  if (stop < 0) {
    CHECK(gathered.sink_close == reference.sink_close, "the destination closes with %d, writing through with %d",
          gathered.sink_close, reference.sink_close);
  }
  CHECK(reference.sink == reference.accepted, "writing through, the destination holds %zu bytes of %zu written",
        reference.sink.size(), reference.accepted.size());
  CHECK(gathered.sink.size() <= gathered.accepted.size() &&
            gathered.accepted.compare(0, gathered.sink.size(), gathered.sink) == 0,
        "the destination's %zu bytes are not a prefix of the %zu written", gathered.sink.size(),
        gathered.accepted.size());
  // Once the destination refuses, it takes nothing more, so both hold what
  // it took of the same bytes.
  CHECK(gathered.sink == reference.sink, "the destinations differ: %zu bytes against %zu", gathered.sink.size(),
        reference.sink.size());
  if (stop >= 0) {
    const Result& g = gathered.results[stop];
    bool told = g.code != 0 || g.value < ops[stop].count || gathered.sink_close != 0;
    for (size_t i = stop + 1; i < ops.size(); ++i) {
      told = told || ((ops[i].kind == 1 || ops[i].kind == 5) && gathered.results[i].code != 0);
    }
    CHECK(told, "the write that did not fit (call %d: %u bytes, writing through took %lld with code %d) went unreported",
          stop, ops[stop].count, static_cast<long long>(reference.results[stop].value), reference.results[stop].code);
  }
}

uint16_t any_count(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: return 128;
    case 1: return 512;
    case 2: return in.ConsumeIntegralInRange<uint16_t>(0, 3);
    case 3: return 65535 - in.ConsumeIntegralInRange<uint16_t>(0, 600);
    default: return in.ConsumeIntegral<uint16_t>();
  }
}

void stream_run(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Ends e;
  // The destination: a slow pipe, a device that takes part of a write, a
  // full device, one without a reader, or a disk file; the source a pipe,
  // or a disk file when the destination is none.
  const int sink_kind = in.ConsumeIntegralInRange<int>(0, 4);
  const bool file_source = sink_kind != 4 && in.ConsumeBool();
  const std::string bytes = noise(in.ConsumeIntegralInRange<size_t>(0, 200000), in.ConsumeIntegral<uint32_t>());
  if (file_source) {
    e.file = bytes;
    // A disk file gives all that is asked up to its end (the disk runs
    // play the reads that give less), but it may have a bad spot.
    if (in.ConsumeBool() && !bytes.empty()) e.bad_spot = in.ConsumeIntegralInRange<long>(0, bytes.size() - 1);
  } else {
    e.source.on = true;
    e.source.bytes = bytes;
    e.source.first = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<uint32_t>(1, 65536);
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: e.source.most = 65536; break;
      case 1: e.source.most = in.ConsumeIntegralInRange<uint32_t>(1, 600); break;
      default: e.source.most = in.ConsumeIntegralInRange<uint32_t>(1, 65536);
    }
    e.source.full_bursts = in.ConsumeBool();
    e.source.seed = in.ConsumeIntegral<uint32_t>();
    if (in.ConsumeBool()) e.source.fail_at = in.ConsumeIntegralInRange<long>(0, bytes.size());
  }
  switch (sink_kind) {
    case 0:  // a pipe: a write takes what fits, and a slow reader makes it wait; the reader may go away
      e.sink.on = true;
      if (in.ConsumeBool()) e.sink.chunk = in.ConsumeIntegralInRange<uint32_t>(1, 70000);
      e.sink.credit = in.ConsumeIntegralInRange<uint32_t>(1, 140000);
      if (in.ConsumeBool()) {
        e.sink.limit = in.ConsumeIntegralInRange<long>(0, 300000);
        e.sink.fails = true;
      }
      break;
    case 1:  // a device that takes part of each write
      e.sink.on = true;
      e.sink.chunk = in.ConsumeIntegralInRange<uint32_t>(1, 70000);
      break;
    case 2:  // a device that fills up, then takes nothing
    case 3:  // a pipe whose reader went away
      e.sink.on = true;
      if (in.ConsumeBool()) e.sink.chunk = in.ConsumeIntegralInRange<uint32_t>(1, 70000);
      e.sink.limit = in.ConsumeIntegralInRange<long>(0, 300000);
      e.sink.fails = sink_kind == 3;
      break;
    default:  // a disk file, which may be full
      if (in.ConsumeBool()) e.room = in.ConsumeIntegralInRange<long>(0, 300000);
      if (in.ConsumeBool()) e.write_chunk = in.ConsumeIntegralInRange<uint32_t>(1, 70000);
  }
  e.no_memory = in.ConsumeIntegralInRange<int>(0, 7) == 0;

  std::vector<StreamOp> ops;
  while (in.remaining_bytes() > 0 && ops.size() < 300) {
    StreamOp op{};
    const int k = in.ConsumeIntegralInRange<int>(0, 9);
    op.kind = k < 4 ? 0 : k < 8 ? 1 : k == 8 ? 2 : in.ConsumeIntegralInRange<uint8_t>(3, 5);
    op.count = any_count(in);
    op.in_place = in.ConsumeBool();
    ops.push_back(op);
  }

  static const Layer gathering_layer = LAYER_OF(g);
  static const Layer through_layer = LAYER_OF(t);
  StreamRun reference = play_streams(through_layer, e, ops);
  StreamRun gathered = play_streams(gathering_layer, e, ops);
  compare_streams(ops, gathered, reference);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An odd first byte plays streams; the disk runs read the input as they
  // always did.
  if (size > 0 && (data[0] & 1) != 0) {
    stream_run(data + 1, size - 1);
    return 0;
  }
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
