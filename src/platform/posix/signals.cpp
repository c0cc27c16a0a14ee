// The ending signals' handler (see signals.h), and the buffering layer's
// hold, which keeps them back while the layer changes its state in more than
// one step (see platform/buffered.cpp): two system calls per 64 KiB.
#include "platform/posix/signals.h"

#include <signal.h>
#include <unistd.h>

#include "platform/buffered.h"
#include "platform/host.h"

namespace dosrt::platform::posix {

namespace {

sigset_t caught;
bool catching = false;
int holds = 0;          // nested holds of the layer
sigset_t before_hold;   // the mask they restore

// Called only by the kernel, with every caught signal held back (sa_mask),
// so a second signal waits for the first to finish. Only async-signal-safe
// calls: write, poll (a slow pipe reader), sigaction, sigprocmask, raise,
// _exit.
void on_ending_signal(int signal) {
  buffered::flush_all();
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
  // Reached only where the default action is dropped: in PID 1 of a PID
  // namespace, a signal it raises at itself with no handler does nothing.
  _exit(128 + signal);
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

}  // namespace dosrt::platform::posix

namespace dosrt::platform::host {

void hold() {
  if (posix::catching && posix::holds++ == 0) sigprocmask(SIG_BLOCK, &posix::caught, &posix::before_hold);
}

void let_go() {
  if (posix::catching && --posix::holds == 0) sigprocmask(SIG_SETMASK, &posix::before_hold, nullptr);
}

}  // namespace dosrt::platform::host
