// The signals that end a process by default and that a process may catch.
// DOS hands every piece of a file to the system as it is written, so a
// stopped DOS program loses only its stream buffers. Here the provider
// gathers writes, and a signal must not throw them away: its handler writes
// what is gathered, then ends the process by the same signal, as if nothing
// had caught it (the shell sees 128 + n, QUIT still dumps core).
//
// Kept out: KILL and STOP, which nothing catches; PIPE and XFSZ, which the
// provider ignores so that a write fails instead; and the faults (ILL,
// TRAP, ABRT, BUS, FPE, SEGV, SYS), which say that the program itself went
// wrong: what it gathered then cannot be trusted, and a crash keeps what
// the host already took, no more.
#pragma once

namespace dosrt::platform::posix {

// Installs the handler for every such signal that is not ignored: a signal
// that the caller set to be ignored (nohup, a background job) stays so.
void catch_ending_signals();

// While the buffering layer holds (host::hold), these signals wait.

}  // namespace dosrt::platform::posix
