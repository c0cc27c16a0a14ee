#include "fake_host.h"

#include <cstdlib>
#include <cstring>

#include "platform/host.h"
#include "platform/platform.h"

namespace dosrt::platform::host {

namespace {

std::string contents;
int64_t positions[20];
fake::Faults faults;
int held = 0;

}  // namespace

namespace fake {

void reset(const std::string& initial, const Faults& f) {
  contents = initial;
  faults = f;
  held = 0;
  for (int64_t& p : positions) p = 0;
}

void open(int16_t handle) { positions[handle] = 0; }
void close(int16_t handle) { positions[handle] = 0; }
void empty() { contents.clear(); }

uint16_t set_length(int16_t handle) {
  contents.resize(static_cast<size_t>(positions[handle]), '\0');
  return 0;
}

const std::string& file() { return contents; }
int64_t position(int16_t handle) { return positions[handle]; }
int holds() { return held; }

}  // namespace fake

int32_t read(int16_t handle, void* buffer, uint32_t count, uint16_t* error) {
  int64_t at = positions[handle];
  bool touched = faults.bad_spot >= at && faults.bad_spot < at + count;
  if (touched && faults.bad_spot < static_cast<int64_t>(contents.size())) {
    *error = dos::READ_FAULT;
    return -1;
  }
  int64_t left = at < static_cast<int64_t>(contents.size()) ? static_cast<int64_t>(contents.size()) - at : 0;
  uint32_t n = count;
  if (faults.read_chunk != 0 && n > faults.read_chunk) n = faults.read_chunk;
  if (n > left) n = static_cast<uint32_t>(left);
  std::memcpy(buffer, contents.data() + at, n);
  positions[handle] += n;
  return static_cast<int32_t>(n);
}

int32_t write(int16_t handle, const void* buffer, uint32_t count, uint16_t*) {
  uint32_t n = count;
  if (faults.write_chunk != 0 && n > faults.write_chunk) n = faults.write_chunk;
  if (faults.room >= 0 && n > faults.room) n = static_cast<uint32_t>(faults.room);
  if (n == 0) return 0;
  size_t at = static_cast<size_t>(positions[handle]);
  if (contents.size() < at + n) contents.resize(at + n, '\0');
  std::memcpy(contents.data() + at, buffer, n);
  positions[handle] += n;
  if (faults.room >= 0) faults.room -= n;
  return static_cast<int32_t>(n);
}

uint16_t seek(int16_t handle, int64_t offset, uint8_t origin, int64_t* to) {
  int64_t base = origin == 0 ? 0 : origin == 1 ? positions[handle] : static_cast<int64_t>(contents.size());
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

void wait(int16_t, bool) {}

void hold() { ++held; }
void let_go() { --held; }

}  // namespace dosrt::platform::host
