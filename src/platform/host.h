// The host calls that the hosted handle table (hosted.h) and the buffering
// layer (buffered.h) stand on. Each hosted provider implements them over its
// own host: POSIX over descriptors, Win32 over handles; the layer's fuzz
// target the layer's share of them over a fake. They work on a DOS handle
// whose host file the table holds.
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

// Whether a read of the handle would return at once (a source with bytes
// ready, at its end, or a file).
bool ready(int16_t handle);

// Prepares a pipe or device, freshly opened with DOS access `access`, to be
// read ahead or gathered by the layer (a read or write that would wait must
// say WOULD_WAIT, where the host can); false where it cannot be.
bool stream(int16_t handle, uint8_t access);

// Closes the host file of the handle. 0 or a DOS code.
uint16_t close(int16_t handle);

// Sets a disk file's length to the handle's position; a pipe or a device
// has none to set. 0 or a DOS code.
uint16_t cut(int16_t handle);

// The device information word (44h/00) of the handle's host file.
uint16_t device_info(int16_t handle, uint16_t* info);

// Ends the process with `status`, nothing written on the way.
[[noreturn]] void exit(uint8_t status);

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
