// Interrupts on a POSIX host: the handler only records the signal; the
// program stops at its next look at the flag, or at once in a system call
// that waits, which the handler leaves unrestarted.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "dos/interrupt.h"

namespace dos {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler and read by every thread of a run: a lock-free
// atomic is safe in both places, where a volatile sig_atomic_t is safe only
// within the thread that took the signal.
std::atomic<int> caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The pipe the handler writes a byte to; its read end stays readable.
int wake[2] = {-1, -1};

// Records the first signal only: the status the run ends with is that of
// the signal that stopped it.
void record(int sig) {
  int none = 0;
  caught_signal.compare_exchange_strong(none, sig);
}

extern "C" void on_signal(int sig) {
  // The thread the signal lands on may be between a failed call and its
  // look at errno.
  const int saved = errno;
  record(sig);
  if (wake[1] >= 0) (void)!::write(wake[1], "!", 1);
  errno = saved;
}

}  // namespace

void catch_interrupts() {
  if (wake[0] < 0 && ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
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
  record(SIGINT);
  if (wake[1] >= 0) (void)!::write(wake[1], "!", 1);
}

void clear_interrupt() {
  caught_signal.store(0);
  char drain[64];
  if (wake[0] >= 0) {
    while (::read(wake[0], drain, sizeof drain) > 0) {
    }
  }
}

int interrupt_descriptor() { return wake[0]; }

bool wait_ready(int fd, bool for_writing) {
  if (caught_signal != 0) return false;
  if (wake[0] < 0) return true;  // nothing can interrupt: the call itself waits
  pollfd fds[2] = {{fd, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0},
                   {wake[0], POLLIN, 0}};
  int n = ::poll(fds, 2, -1);
  if (n < 0 && errno == EINTR) request_interrupt();
  return caught_signal == 0 && !(fds[1].revents & POLLIN);
}

void remove_temporaries() {
  for (const std::string& name : take_temporaries()) ::unlink(name.c_str());
}

int finish(int status) {
  if (status != kInterrupted) return status;
  remove_temporaries();
  const int caught = caught_signal.load();
  const int sig = caught != 0 ? caught : SIGINT;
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
