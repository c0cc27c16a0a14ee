// Gathered writes and read-ahead for the disk files, pipes and devices a
// provider opens, over the host calls of host.h; the Linux and Windows
// providers share it, the DOS build has no need of it.
//
// A DOS program moves a file 128 or 512 bytes per call; a host is much
// faster with fewer, larger calls. Reads give the program what reading
// through would: the same bytes, counts and positions, and the bytes before
// a bad spot of the file. Writes are gathered up to 64 KiB and reported as
// taken; the host sees them when the buffer fills, when another call needs
// the file as it stands, and at close or exit. What it takes stays in the
// file. When it takes less (a full disk, a size limit), the handle fails
// from then on: the next write, and close, report it, so the file holds a
// prefix of what was written and a program that checks its calls knows.
// Nothing is reserved ahead, so a file holds only the space of its bytes.
// Nor does anything wait in the buffer while the program waits: before a
// read that would wait for a source, at exit and when the program is ended
// from outside, everything gathered is written (`flush_all`).
//
// A pipe, a FIFO or a device that is not a terminal (a stream, here) is
// read ahead or gathered the same way, with what a stream allows: a read
// ahead takes what is there and returns as soon as it has anything, nothing
// is sought, and a write that would wait for a slow reader waits outside
// the hold, so that a signal can still end the program meanwhile.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace dosrt::platform::buffered {

// Starts buffering `handle`, a disk file freshly opened by the provider at
// position 0 with DOS access `access` (0 read, 1 write, 2 both).
void open(int16_t handle, host::Identity file, uint8_t access);

// Starts buffering `handle`, a stream freshly opened by the provider for
// reading alone (access 0: read ahead) or writing alone (1: gathered).
void open_stream(int16_t handle, uint8_t access);

bool active(int16_t handle);

// Whether a read or write of `count` bytes on `handle`, any handle number,
// is this layer's: nearly every call of a copy, so a provider asks this
// first and its other checks run only for the rest.
bool serves(int16_t handle, uint16_t count);

uint16_t read(int16_t handle, void* buffer, uint16_t count, uint16_t* done);
uint16_t write(int16_t handle, const void* buffer, uint16_t count, uint16_t* done);
uint16_t seek(int16_t handle, int32_t offset, uint8_t origin, int64_t* to);

// The end of what `handle` has gathered, when `size` bytes more would fit
// and a write of them would be gathered at once; null otherwise. A write
// handed this place takes its bytes where they stand.
uint8_t* room(int16_t handle, uint16_t size);

// Where the next `size` bytes read from `handle` already stand, read ahead,
// when a read of them would be served at once; null otherwise. A read handed
// this place takes them where they stand.
const uint8_t* view(int16_t handle, uint16_t size);

// Whether the next read of `handle` would wait: false where bytes are read
// ahead already, or where the host gives some at once (they are then read
// ahead). Only a stream can wait.
bool would_wait(int16_t handle);

// Before the file's length is set: every handle of the file has written what
// it gathered and dropped what it read ahead.
uint16_t settle(int16_t handle);

// Before a file is emptied by a create: its handles write what they
// gathered, which would otherwise land after the emptying, and drop what
// they read ahead.
void before_emptying(host::Identity file);

// Whether any handle is buffered (a create then asks for the identity of
// the file it is about to empty).
bool any();

// Writes what is gathered and stops buffering. Reports a write that failed
// after its call had succeeded.
uint16_t close(int16_t handle);

// Whether any handle holds gathered bytes.
bool pending();

// Every handle writes what it gathered: at exit, before the program waits
// for a source, and when it is ended from outside. False when one failed.
bool flush_all();

// The calls of a handle that is not buffered, as DOS makes them: one host
// read; and a write that goes on until the host takes no more, a full disk
// or a size limit showing as a short count, not as an error.
uint16_t read_through(int16_t handle, void* buffer, uint32_t count, uint32_t* done);
uint16_t write_through(int16_t handle, const void* buffer, uint32_t count, uint32_t* done);

}  // namespace dosrt::platform::buffered
