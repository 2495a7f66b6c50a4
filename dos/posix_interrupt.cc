// Interrupts on a POSIX host: the handler only records the signal; the
// program stops at its next look at the flag, or at once in a system call
// that waits, which the handler leaves unrestarted.
#include <signal.h>
#include <unistd.h>

#include <string>

#include "dos/interrupt.h"

namespace dos {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t caught_signal = 0;

extern "C" void on_signal(int sig) {
  if (caught_signal == 0) caught_signal = sig;
}

}  // namespace

void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
  // No SA_RESTART: a read of the console or a wait for a lock must end.
  action.sa_flags = 0;
  for (int sig : kSignals) {
    struct sigaction old {};
    // A signal the parent set to be ignored (nohup, a job started in the
    // background by a shell without job control) stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

bool interrupt_requested() { return caught_signal != 0; }

void request_interrupt() {
  if (caught_signal == 0) caught_signal = SIGINT;
}

void clear_interrupt() { caught_signal = 0; }

int finish(int status) {
  if (status != kInterrupted) return status;
  for (const std::string& name : take_temporaries()) ::unlink(name.c_str());
  int sig = caught_signal != 0 ? static_cast<int>(caught_signal) : SIGINT;
  // Ended by the signal itself, so that a shell or make sees what it sees
  // for any program stopped that way (status 128 + the signal's number).
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

}  // namespace dos
