// The ending signals' handler (see signals.h).
//
// The gathered state is safe at any moment for the handler by two means.
// The calls that only add bytes to a buffer (nearly every write) copy the
// bytes first and then store the new count in one store, so the handler sees
// either the old count or the new one, and the bytes under either. Every
// other change (a flush, a seek, a read ahead, an open or a close) runs with
// these signals held back, which costs two system calls per 64 KiB.
#include "platform/posix/signals.h"

#include <signal.h>
#include <unistd.h>

#include "platform/posix/buffered.h"

namespace dosrt::platform::posix {

namespace {

sigset_t caught;
bool catching = false;

// Called only by the kernel, with every caught signal held back (sa_mask),
// so a second signal waits for the first to finish. Only async-signal-safe
// calls: write, lseek, sigaction, sigprocmask, raise, _exit.
void on_ending_signal(int signal) {
  buffered_flush_all();
  struct sigaction by_default = {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  sigaction(signal, &by_default, nullptr);
  // Raised while held back, delivered the moment it is let through.
  raise(signal);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  _exit(128 + signal);  // not reached: the default action ends the process
}

}  // namespace

void catch_ending_signals() {
  static const int fixed[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
#ifdef SIGSTKFLT
                              SIGSTKFLT,
#endif
#ifdef SIGPWR
                              SIGPWR,
#endif
                              SIGXCPU, SIGVTALRM, SIGPROF, SIGIO};
  sigemptyset(&caught);
  auto consider = [](int signal) {
    struct sigaction now;
    if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
    sigaddset(&caught, signal);
  };
  for (int signal : fixed) consider(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) consider(signal);

  struct sigaction handler = {};
  handler.sa_handler = on_ending_signal;
  handler.sa_mask = caught;
  handler.sa_flags = SA_RESTART;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&caught, signal) == 1) sigaction(signal, &handler, nullptr);
  }
  catching = true;
}

SignalsHeld::SignalsHeld() : held_(catching) {
  if (held_) sigprocmask(SIG_BLOCK, &caught, &before_);
}

SignalsHeld::~SignalsHeld() {
  if (held_) sigprocmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace dosrt::platform::posix
