// A host in memory for the buffering layer's fuzz target: one file, a
// position per handle, and faults on demand. Built twice, once under each
// build of the layer (gathering and writing through), each with its own
// file.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace dosrt::platform::host::fake
