/*
 * Keeps one file in a string and one position per handle, and plays back the faults that `reset`
 * sets. When `streams` turns them on, handle 8 reads from a source that gives bytes in bursts and
 * handle 9 writes to a sink with per-write, credit and total limits. A read at a burst's end
 * returns WOULD_WAIT, and `wait` brings the next burst. Before that, `wait` checks the run's
 * rules: no holds, nothing gathered in the layer, and every reported byte already in the
 * destination. `reset` must come first; it calls `streams` with both streams off.
 */
#include "fake_host.h"

#include <cstdlib>
#include <cstring>
#include <random>

#include "differential.h"
#include "platform/buffered.h"
#include "platform/host.h"
#include "platform/platform.h"

namespace dosrt::platform::host {

namespace {

std::string contents;
// Indexed directly by handle, so every handle used must be below 20; handles 8 and 9 land here too
// when their stream is off.
int64_t positions[20];
fake::Faults faults;
// Count of `hold` calls not yet matched by `let_go`; `wait` requires it to be zero.
int held = 0;
// Sticky until `reset`: set once any nonzero write takes nothing, so `wait` excuses bytes that
// never arrived.
bool file_refused = false;  // the file took nothing of a write: full

fake_streams::Source in;  // the source stream
size_t delivered = 0;  // of the source's bytes
// Bytes still readable before a read of the source would wait.
uint32_t burst_left = 0;
std::mt19937 bursts;

fake_streams::Sink out;  // the destination stream
std::string received;
uint32_t credit_left = 0;
bool sink_refused = false;  // the sink took nothing of a write, or failed it

// Sum of every `reported` count; `wait` compares it with what reached the destination.
uint64_t reported_total = 0;
int waits_for[2] = {0, 0};

// A read stops short of `fail_at`, so once `delivered` reaches it, every later read fails.
bool source_failing() { return in.fail_at >= 0 && static_cast<long>(delivered) >= in.fail_at; }
bool source_ended() { return delivered >= in.bytes.size(); }

int32_t read_source(void* buffer, uint32_t count, uint16_t* error) {
  if (source_failing()) {
    *error = dos::READ_FAULT;
    return -1;
  }
  // Failure is checked first, so a source at its fail point errs rather than waits; an empty burst
  // ends in 0 at the end of the bytes and WOULD_WAIT before it.
  if (burst_left == 0) return source_ended() ? 0 : WOULD_WAIT;
  uint32_t n = count < burst_left ? count : burst_left;
  // Stops just before the failing byte, e.g. delivered 10, fail_at 14, burst 100, count 50 gives n
  // 4, and the next read fails.
  if (in.fail_at >= 0 && n > in.fail_at - static_cast<long>(delivered)) {
    n = static_cast<uint32_t>(in.fail_at - static_cast<long>(delivered));
  }
  std::memcpy(buffer, in.bytes.data() + delivered, n);
  delivered += n;
  burst_left -= n;
  return static_cast<int32_t>(n);
}

int32_t write_sink(const void* buffer, uint32_t count, uint16_t* error) {
  if (count == 0) return 0;
  // At the limit nothing more is taken: a full device returns 0, a reader that went away returns
  // -1.
  if (out.limit >= 0 && static_cast<long>(received.size()) >= out.limit) {
    sink_refused = true;
    if (!out.fails) return 0;
    *error = dos::GENERAL_FAILURE;  // what a pipe without a reader (EPIPE) becomes
    return -1;
  }
  // Credit spent: the writer must wait, and `wait` restores the full credit.
  if (out.credit != 0 && credit_left == 0) return WOULD_WAIT;
  uint32_t n = count;
  if (out.chunk != 0 && n > out.chunk) n = out.chunk;
  if (out.credit != 0 && n > credit_left) n = credit_left;
  // E.g. limit 100, received 90, a 50-byte write takes 10.
  if (out.limit >= 0 && n > out.limit - static_cast<long>(received.size())) {
    n = static_cast<uint32_t>(out.limit - static_cast<long>(received.size()));
  }
  received.append(static_cast<const char*>(buffer), n);
  if (out.credit != 0) credit_left -= n;
  return static_cast<int32_t>(n);
}

// The next burst: what is left of the bytes, up to a pipe's worth.
void next_burst() {
  uint32_t n = in.full_bursts ? in.most : std::uniform_int_distribution<uint32_t>(1, in.most)(bursts);
  size_t left = in.bytes.size() - delivered;
  // Never past the end of the bytes; with none left the burst is 0 and the next read returns 0.
  burst_left = n < left ? n : static_cast<uint32_t>(left);
}

}  // namespace

namespace fake {

void reset(const std::string& initial, const Faults& f) {
  contents = initial;
  faults = f;
  held = 0;
  file_refused = false;
  for (int64_t& p : positions) p = 0;
  streams({}, {});
}

void streams(const fake_streams::Source& from, const fake_streams::Sink& to) {
  in = from;
  delivered = 0;
  burst_left = in.first < in.bytes.size() ? in.first : static_cast<uint32_t>(in.bytes.size());
  // Seeded from the input, so the burst lengths repeat across both builds.
  bursts.seed(in.seed);
  out = to;
  received.clear();
  credit_left = out.credit;
  sink_refused = false;
  reported_total = 0;
  waits_for[0] = waits_for[1] = 0;
}

void open(int16_t handle) { positions[handle] = 0; }
void close(int16_t handle) { positions[handle] = 0; }
void empty() { contents.clear(); }

uint16_t set_length(int16_t handle) {
  // Truncates the file, or zero-fills it, to the handle's position.
  contents.resize(static_cast<size_t>(positions[handle]), '\0');
  return 0;
}

const std::string& file() { return contents; }
int64_t position(int16_t handle) { return positions[handle]; }
int holds() { return held; }

bool would_wait(int16_t handle) {
  // Only the source, when on, can wait; a failing source reports no wait so that its read gives
  // the error.
  if (handle != fake_streams::SOURCE || !in.on) return false;
  return !source_failing() && burst_left == 0 && !source_ended();
}

const std::string& sink() { return received; }
void reported(uint32_t count) { reported_total += count; }
int waits(bool writing) { return waits_for[writing]; }

}  // namespace fake

int32_t read(int16_t handle, void* buffer, uint32_t count, uint16_t* error) {
  if (handle == fake_streams::SOURCE && in.on) return read_source(buffer, count, error);
  int64_t at = positions[handle];
  // The bad byte fails only reads whose range covers it and only while it lies inside the file.
  bool touched = faults.bad_spot >= at && faults.bad_spot < at + count;
  if (touched && faults.bad_spot < static_cast<int64_t>(contents.size())) {
    *error = dos::READ_FAULT;
    return -1;
  }
  int64_t left = at < static_cast<int64_t>(contents.size()) ? static_cast<int64_t>(contents.size()) - at : 0;
  uint32_t n = count;
  if (faults.read_chunk != 0 && n > faults.read_chunk) n = faults.read_chunk;
  // E.g. a 100-byte file at position 90 with count 50 gives 10; past the end it gives 0.
  if (n > left) n = static_cast<uint32_t>(left);
  std::memcpy(buffer, contents.data() + at, n);
  positions[handle] += n;
  return static_cast<int32_t>(n);
}

int32_t write(int16_t handle, const void* buffer, uint32_t count, uint16_t* error) {
  if (handle == fake_streams::SINK && out.on) return write_sink(buffer, count, error);
  uint32_t n = count;
  if (faults.write_chunk != 0 && n > faults.write_chunk) n = faults.write_chunk;
  if (faults.room >= 0 && n > faults.room) n = static_cast<uint32_t>(faults.room);
  if (n == 0) {
    // A zero-count write is not a refusal.
    file_refused = file_refused || count != 0;
    return 0;
  }
  size_t at = static_cast<size_t>(positions[handle]);
  // Writing past the end zero-fills the gap.
  if (contents.size() < at + n) contents.resize(at + n, '\0');
  std::memcpy(contents.data() + at, buffer, n);
  positions[handle] += n;
  if (faults.room >= 0) faults.room -= n;
  return static_cast<int32_t>(n);
}

// A file, and the destination, never keep a read waiting; the source does
// only between bursts, before its end and before the point where it fails.
bool ready(int16_t handle) { return !fake::would_wait(handle); }

uint16_t seek(int16_t handle, int64_t offset, uint8_t origin, int64_t* to) {
  int64_t base = origin == 0 ? 0 : origin == 1 ? positions[handle] : static_cast<int64_t>(contents.size());
  // A target before the start is refused and the position is kept.
  if (base + offset < 0) return dos::INVALID_ACCESS;
  *to = positions[handle] = base + offset;
  return 0;
}

uint16_t length(int16_t, int64_t* bytes) {
  *bytes = static_cast<int64_t>(contents.size());
  return 0;
}

void* allocate(uint32_t size) { return faults.no_memory ? nullptr : std::malloc(size); }
void release(void* block) { std::free(block); }

// Called only after a read or write said WOULD_WAIT, never held. While the
// source waits nothing the program was told is written may wait in a
// buffer: it is all in the destination (sink or file) by now, unless that
// refused some, which the layer reports later.
void wait(int16_t handle, bool writing) {
  CHECK(held == 0, "wait(%d, %d) called under %d holds", handle, writing, held);
  ++waits_for[writing];
  if (writing) {
    // A write may wait only on the sink, when its credit is spent.
    CHECK(handle == fake_streams::SINK && out.on && out.credit != 0 && credit_left == 0,
          "wait for room on handle %d, which said nothing of waiting", handle);
    credit_left = out.credit;
    return;
  }
  CHECK(handle == fake_streams::SOURCE && fake::would_wait(handle),
        "wait for a read of handle %d, which would not wait", handle);
  // Nothing the program wrote may still sit in the layer while the source waits.
  CHECK(!buffered::pending(), "bytes gathered wait while the source waits");
  const bool refused = out.on ? sink_refused : file_refused;
  const uint64_t arrived = out.on ? received.size() : contents.size();
  CHECK(refused || arrived == reported_total,
        "the source waits with %llu bytes reported written and %llu in the destination",
        static_cast<unsigned long long>(reported_total), static_cast<unsigned long long>(arrived));
  next_burst();
}

void hold() { ++held; }
void let_go() { --held; }

}  // namespace dosrt::platform::host
