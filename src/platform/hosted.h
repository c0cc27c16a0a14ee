// The handle table of a hosted provider (Linux, Windows), written once over
// the host calls of host.h: DOS handles 0 to 19 as the provider's own table
// over host files, so handle numbers, the 20-handle limit and the DOS error
// codes behave as they do under DOS. It holds the standard slots and the
// NUL slots, dispatches reads, writes and seeks to the buffering layer or
// to the host, closes, ends the process, and chooses what is buffered. A
// provider keeps only what it alone knows: its host's calls, names, error
// codes, and its signals or console events.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace dosrt::platform::hosted {

// What a provider found a host file it opened to be.
enum class Type : uint8_t {
  DISK,      // a regular file: read ahead and gathered
  PIPE,      // a pipe or FIFO: read ahead, or gathered, when used one way
  TERMINAL,  // a terminal or console: a person is watching it
  DEVICE,    // another device: gathered when written alone
  OTHER,     // what the host cannot say more of: read and written as asked
};

// A host file, as the provider stores it: a descriptor or a handle.
using Native = intptr_t;

// Puts `native` into standard slot `handle` (0 to 2), or, where the process
// lacks that standard file, a NUL device, so that the slot stays taken and
// the command's messages never land in a file opened later. Until then
// slots 0 to 2 hold the host's own numbers 0 to 2, as POSIX gives them;
// slots 3 and 4 (AUX and PRN) are always NUL devices.
void standard(int16_t handle, Native native, bool present);

// Whether every slot is taken: an open then fails with TOO_MANY_OPEN.
bool full();

// Takes the lowest free slot for `native`, freshly opened with DOS access
// `access` (0 read, 1 write, 2 both), and has the buffering layer read it
// ahead or gather it as its type allows (host::stream prepares a stream).
int16_t adopt(Native native, Type type, host::Identity id, uint8_t access);

// Whether `handle` is an open slot, and whether it holds a host file (not
// a NUL device); its host file.
bool valid(int16_t handle);
void release(int16_t handle);
bool on_host(int16_t handle);
Native native(int16_t handle);

// The calls that the buffering layer does not serve (buffered::serves).
uint16_t read_unbuffered(int16_t handle, void* buffer, uint16_t count, uint16_t* done);
uint16_t write_unbuffered(int16_t handle, const void* buffer, uint16_t count, uint16_t* done);

}  // namespace dosrt::platform::hosted
