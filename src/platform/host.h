// The host calls that the buffering layer (buffered.h) stands on. Each
// provider that buffers implements them over its own host: POSIX over
// descriptors, Win32 over handles; the layer's fuzz target over a fake. They
// work on a DOS handle whose host file the provider holds.
#pragma once

#include <cstdint>

namespace dosrt::platform::host {

// Which file a handle has open, however it was named (device and inode,
// volume serial and file index): two handles of one file have the same.
struct Identity {
  uint64_t volume;
  uint64_t file;
  bool operator==(const Identity&) const = default;
};

// What a read or a write returns when it would keep the program waiting: a
// pipe, FIFO or device with nothing to give or no room yet. The layer then
// writes what it gathered, or waits (`wait`) outside its hold, and asks again.
inline constexpr int32_t WOULD_WAIT = -2;

// One read at the handle's position: the bytes read (0 at the end),
// WOULD_WAIT, or -1 with the DOS code in `error`.
int32_t read(int16_t handle, void* buffer, uint32_t count, uint16_t* error);

// One write at the handle's position: the bytes taken, 0 when the host
// takes none for lack of room (a full disk, a size limit), WOULD_WAIT, or
// -1 with the DOS code in `error` for any other failure.
int32_t write(int16_t handle, const void* buffer, uint32_t count, uint16_t* error);

// Returns once a read (or, `writing`, a write) of the handle would not
// wait; where the host cannot wait without reading, it lets the next read
// of the handle wait instead of saying WOULD_WAIT. Never called held.
void wait(int16_t handle, bool writing);

// Moves the position (origin 0: from the start, 1: from here, 2: from the
// end) and tells where it landed. 0 or a DOS code.
uint16_t seek(int16_t handle, int64_t offset, uint8_t origin, int64_t* to);

// The file's length. 0 or a DOS code.
uint16_t length(int16_t handle, int64_t* bytes);

// Memory for a handle's buffer; null when there is none.
void* allocate(uint32_t size);
void release(void* block);

// Between `hold` and `let_go` nothing that writes gathered bytes from
// outside the program's own flow (a POSIX signal's handler, Windows'
// console control thread) may run: it waits until `let_go`. Holds nest.
void hold();
void let_go();

}  // namespace dosrt::platform::host
