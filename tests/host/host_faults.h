// Faults of the host under the POSIX provider: the test programs that link
// host_faults.cpp are linked with -Wl,--wrap=read,--wrap=write, so every
// read(2) and write(2) the provider makes passes through here first. With
// nothing armed they go straight on.
#pragma once

#include <sys/types.h>

namespace host_faults {

// Reads of the file at `path` whose range touches [from, to) fail with EIO
// as a whole, as a FUSE file with a bad spot does under direct I/O.
void bad_spot(const char* path, off_t from, off_t to);

// The host takes at most `room` more bytes in all writes to regular files;
// past that a write is short, then fails with ENOSPC, as a full disk does.
// A negative room lifts the limit.
void write_room(long room);
long room_left();

// Writes to regular files fail with EIO from the `nth` one on (1 = the next).
void failing_writes_from(int nth);

void clear();

// Raises `signal` right after the `nth` write to a regular file from now on
// (1 = the next) has taken its bytes, as a signal that comes while the
// gathered bytes are being written.
void signal_after_write(int nth, int signal);

// How many write(2) calls were made so far, whatever they wrote to.
long write_calls();

}  // namespace host_faults
