// Gathered writes and read-ahead for the regular files the provider opens.
// A DOS program moves a file 128 or 512 bytes per call; the host is much
// faster with fewer, larger calls. Reads give the program what reading
// through would: the same bytes, counts and positions, and the bytes before
// a bad spot of the file. Writes are gathered up to 64 KiB and reported as
// taken; the file system sees them when the buffer fills, when another call
// needs the file as it stands, and at close or exit. What it takes stays in
// the file. When it takes less (a full disk, a size limit), the handle fails
// from then on: the next write, and close, report it, so the file holds a
// prefix of what was written and a program that checks its calls knows.
// Nothing is reserved ahead, so a file holds only the space of its bytes.
// Nor does anything wait in the buffer while the program waits: before it
// waits for a source, and when a signal ends it, the gathered bytes go out.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace dosrt::platform::posix {

// Starts buffering `handle` when `fd`, freshly opened by the provider at
// position 0 with DOS access `access` (0 read, 1 write, 2 both), is a
// regular file, and says whether it is one. Pipes, FIFOs and devices are
// left alone.
bool buffer_open(int16_t handle, int fd, uint8_t access);

bool buffered(int16_t handle);

uint16_t buffered_read(int16_t handle, void* buffer, uint16_t count, uint16_t* done);
uint16_t buffered_write(int16_t handle, const void* buffer, uint16_t count, uint16_t* done);
uint16_t buffered_seek(int16_t handle, int32_t offset, int whence, off_t* to);

// Before the file's length is set: every handle of the file has written what
// it gathered and dropped what it read ahead.
uint16_t buffered_settle(int16_t handle);

// Before a file is emptied by a create: its handles write what they
// gathered, which would otherwise land after the emptying, and drop what
// they read ahead.
void buffered_before_emptying(dev_t dev, ino_t ino);

// Writes what is gathered and stops buffering. Reports a write that failed
// after its call had succeeded.
uint16_t buffered_close(int16_t handle);

// Whether any handle holds gathered bytes.
bool buffered_pending();

// Every handle writes what it gathered: at exit, before the program waits
// for a source, and in an ending signal's handler (async-signal-safe). False
// when one failed.
bool buffered_flush_all();

}  // namespace dosrt::platform::posix
