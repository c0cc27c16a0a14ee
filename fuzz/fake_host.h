// A host in memory for the buffering layer's fuzz target: one file, a
// position per handle, and faults on demand; and, for the runs that play
// streams, a source that gives its bytes in bursts and a destination that
// may be slow, take part of a write, fill up or go away. Built twice, once
// under each build of the layer (gathering and writing through), each with
// its own file and streams.
#pragma once

#include <cstdint>
#include <string>

// Outside the layer's namespace, so that both builds of the fake take the
// same description.
namespace fake_streams {

inline constexpr int16_t SOURCE = 8;  // the handle of the source stream
inline constexpr int16_t SINK = 9;    // the handle of the destination stream

// A pipe or FIFO that is read: what its writer sends comes in bursts, and
// a read gives at most what is left of the current one. At a burst's end a
// read would wait, and the wait brings the next burst. No burst is longer
// than a pipe holds (64 KiB), so a read ahead takes all of it, as a read
// through would over the same calls.
struct Source {
  bool on = false;
  std::string bytes;
  uint32_t first = 0;        // the burst there at the start; 0: the first read waits
  uint32_t most = 65536;     // the longest later burst
  bool full_bursts = false;  // every later burst is `most` long
  uint32_t seed = 0;         // the lengths of the later bursts
  long fail_at = -1;         // reads fail from this byte on; a read stops short of it
};

// A pipe or device that is written: it takes at most `chunk` bytes a write,
// `credit` bytes between waits (a pipe whose reader is slow), and `limit`
// bytes in all; then it takes nothing (a full device) or fails (`fails`: a
// reader that went away).
struct Sink {
  bool on = false;
  uint32_t chunk = 0;   // 0: all it is given
  uint32_t credit = 0;  // 0: it never makes a writer wait
  long limit = -1;      // -1: no limit
  bool fails = false;
};

}  // namespace fake_streams

namespace dosrt::platform::host::fake {

struct Faults {
  long room = -1;              // bytes the host still takes; -1: no limit
  uint32_t write_chunk = 0;    // the most one write takes; 0: all it is given
  uint32_t read_chunk = 0;     // the most one read gives; 0: all it is asked
  long bad_spot = -1;          // a byte whose reads fail
  bool no_memory = false;      // every allocation fails
};

void reset(const std::string& initial, const Faults& faults);
void open(int16_t handle);                 // at position 0
void close(int16_t handle);
void empty();                              // a create's truncation
uint16_t set_length(int16_t handle);       // at the handle's position
const std::string& file();
int64_t position(int16_t handle);
int holds();                               // holds not let go yet

// After `reset`: the streams of the run, each only when `on`.
void streams(const fake_streams::Source& source, const fake_streams::Sink& sink);
// What a poll would tell the program: the next read of `handle` would wait.
bool would_wait(int16_t handle);
// What the destination stream received.
const std::string& sink();
// Bytes the program's writes to the destination (the sink, or the file)
// were told were written. Whenever the source waits, all of them must have
// reached it, unless it refused some.
void reported(uint32_t count);
// How often each kind of wait was called (for the seeds).
int waits(bool writing);

}  // namespace dosrt::platform::host::fake
