// The hosted providers' handle table and the services that only look it up
// before they go to the buffering layer or to the host (see hosted.h).
#include "platform/hosted.h"

#include "platform/buffered.h"
#include "platform/platform.h"

namespace dosrt::platform::hosted {

namespace {

using namespace dos;

enum class Kind : uint8_t {
  FREE,
  NUL_DEVICE,  // AUX and PRN, or a standard file the process lacks: read nothing, swallow writes
  HOST,
};

struct Slot {
  Kind kind = Kind::FREE;
  Native native = 0;
};

constexpr int16_t STANDARD = 3;        // standard input, output and error
constexpr int16_t FIRST_OPENED = 5;    // past AUX and PRN

struct Table {
  Slot slots[HANDLES];
  constexpr Table() {
    for (int16_t h = 0; h < STANDARD; ++h) slots[h] = {Kind::HOST, h};
    for (int16_t h = STANDARD; h < FIRST_OPENED; ++h) slots[h] = {Kind::NUL_DEVICE, 0};
  }
};

Table table;

int16_t lowest_free() {
  for (int16_t h = 0; h < HANDLES; ++h) {
    if (table.slots[h].kind == Kind::FREE) return h;
  }
  return -1;
}

bool nul(int16_t handle) { return table.slots[handle].kind == Kind::NUL_DEVICE; }

// A stream is buffered only when used one way: a handle either reads ahead
// or gathers. A device is read as the program asks, since what it gives may
// depend on when it is asked.
bool buffers_as_stream(Type type, uint8_t access) {
  if (type == Type::PIPE) return access != ACCESS_BOTH;
  return type == Type::DEVICE && access == ACCESS_WRITE;
}

}  // namespace

// Everything but a buffered handle's reads and writes (buffered::serves),
// kept out of line so that those do not pay for these ones' registers.
[[gnu::noinline]] uint16_t read_unbuffered(int16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  if (!valid(handle)) return INVALID_HANDLE;
  *done = 0;
  if (nul(handle) || count == 0) return 0;
  uint32_t got = 0;
  uint16_t code = buffered::read_through(handle, buffer, count, &got);
  *done = static_cast<uint16_t>(got);
  return code;
}

[[gnu::noinline]] uint16_t write_unbuffered(int16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  if (!valid(handle)) return INVALID_HANDLE;
  *done = 0;
  if (nul(handle)) {
    *done = count;
    return 0;
  }
  if (count == 0) {
    if (buffered::active(handle)) {
      if (uint16_t code = buffered::settle(handle)) return code;
    }
    return host::cut(handle);
  }
  uint32_t n = 0;
  uint16_t code = buffered::write_through(handle, buffer, count, &n);
  *done = static_cast<uint16_t>(n);
  return code;
}

void standard(int16_t handle, Native native, bool present) {
  table.slots[handle] = present ? Slot{Kind::HOST, native} : Slot{Kind::NUL_DEVICE, 0};
}

void release(int16_t handle) { table.slots[handle] = Slot{}; }

bool full() { return lowest_free() < 0; }

int16_t adopt(Native native, Type type, host::Identity id, uint8_t access) {
  int16_t h = lowest_free();
  table.slots[h] = {Kind::HOST, native};
  if (type == Type::DISK) {
    buffered::open(h, id, access);
  } else if (buffers_as_stream(type, access) && host::stream(h, access)) {
    buffered::open_stream(h, access);
  }
  return h;
}

bool valid(int16_t handle) {
  return handle >= 0 && handle < HANDLES && table.slots[handle].kind != Kind::FREE;
}

bool on_host(int16_t handle) { return valid(handle) && table.slots[handle].kind == Kind::HOST; }

Native native(int16_t handle) { return table.slots[handle].native; }

}  // namespace dosrt::platform::hosted

// --- The services of platform.h that every hosted provider gives alike ------------

namespace dosrt::platform {

using namespace dos;
using hosted::valid;

uint16_t close_handle(int16_t handle) {
  if (!valid(handle)) return INVALID_HANDLE;
  // Bytes lost after their writes had succeeded must show somewhere.
  uint16_t lost = buffered::active(handle) ? buffered::close(handle) : 0;
  uint16_t closed = hosted::on_host(handle) ? host::close(handle) : 0;
  hosted::release(handle);
  return closed != 0 ? closed : lost;
}

uint16_t read_handle(int16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  if (buffered::serves(handle, count)) return buffered::read(handle, buffer, count, done);
  return hosted::read_unbuffered(handle, buffer, count, done);
}

uint16_t write_handle(int16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  if (buffered::serves(handle, count)) return buffered::write(handle, buffer, count, done);
  return hosted::write_unbuffered(handle, buffer, count, done);
}

// Where the buffering layer gathers a handle's writes, or holds what it read
// ahead (platform.h); nowhere for any other handle.
uint8_t* write_room(int16_t handle, uint16_t size) {
  return buffered::serves(handle, size) ? buffered::room(handle, size) : nullptr;
}

const uint8_t* read_view(int16_t handle, uint16_t size) {
  return buffered::serves(handle, size) ? buffered::view(handle, size) : nullptr;
}

bool read_would_wait(int16_t handle) {
  if (buffered::serves(handle, 1)) return buffered::would_wait(handle);
  return hosted::on_host(handle) && !host::ready(handle);
}

uint16_t seek_handle(int16_t handle, int32_t offset, uint8_t origin, int32_t* position) {
  if (!valid(handle)) return INVALID_HANDLE;
  if (origin > ORIGIN_END) return INVALID_FUNCTION;
  if (!hosted::on_host(handle)) {
    *position = 0;
    return 0;
  }
  int64_t to;
  uint16_t code = buffered::active(handle) ? buffered::seek(handle, offset, origin, &to)
                                           : host::seek(handle, offset, origin, &to);
  if (code != 0) return code;
  *position = static_cast<int32_t>(to);
  return 0;
}

// Bit 7 marks a device; what else a host file is, its provider tells.
uint16_t device_info(int16_t handle, uint16_t* info) {
  if (!valid(handle)) return INVALID_HANDLE;
  if (!hosted::on_host(handle)) {
    *info = INFO_DEVICE;
    return 0;
  }
  return host::device_info(handle, info);
}

// DOS writes every byte at its call, so by exit nothing is pending; here the
// gathered bytes go now, and if they cannot, the copy must not end as if
// it were whole.
void terminate(uint8_t status) {
  if (!buffered::flush_all() && status == 0) status = STATUS_FAILED;
  host::exit(status);
}

}  // namespace dosrt::platform
