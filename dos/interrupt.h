// The user's request to stop a run: Ctrl-C, a terminal that hangs up, a
// kill from another program (SIGINT, SIGHUP, SIGTERM; on Windows Ctrl-C,
// Ctrl-Break and the closing of the console window).
//
// A run that is stopped half way must not cost the user a file, so the
// signal does no more than raise one flag; the program looks at it
// (Env::interrupted()) between blocks of work and before each final rename,
// abandons what it was writing and returns kInterrupted; main() then hands
// that to finish(), which ends the process as the signal would have.
// System calls that wait (a console read, a lock, a write to a pipe) are
// not restarted after the signal: they fail, and the failure counts as the
// interrupt.
//
//   int main(...) {
//     dos::prepare_std_streams();
//     dos::catch_interrupts();
//     ...
//     return dos::finish(run(...));
//   }
//
// A file that is to be removed if the run is interrupted is registered with
// track_temporary() while it exists (dos::OutputFile does this), so that
// finish() removes whatever a path that ended early left behind.
#ifndef DOS_INTERRUPT_H_
#define DOS_INTERRUPT_H_

#include <string>
#include <vector>

namespace dos {

// The status that a run returns when it was interrupted; finish() turns it
// into the end of an interrupted process.
inline constexpr int kInterrupted = -1000;

// Installs the handlers. Until this is called an interrupt ends the
// program at once, as the system's default does.
void catch_interrupts();

// True once an interrupt has arrived in this process.
bool interrupt_requested();

// Records an interrupt as the handler would: for a system call that failed
// because of one, and for tests.
void request_interrupt();

// Forgets an interrupt, for tests that run several programs in one process.
void clear_interrupt();

// Temporary files to remove if the process ends interrupted.
void track_temporary(const std::string& host_name);
void untrack_temporary(const std::string& host_name);
// The files tracked, which are forgotten; for finish().
std::vector<std::string> take_temporaries();
// Removes the files tracked, and forgets them: for a run that ends early
// in any other way than by the interrupt.
void remove_temporaries();

// The exit status for the status a run returned: itself, or, for
// kInterrupted, no return at all: the files still tracked are removed and
// the process ends as the interrupting signal ends one (on POSIX the signal
// is raised again with its default action; on Windows the process exits
// with the status of a Ctrl-C).
int finish(int status);

#ifndef _WIN32
// A descriptor that turns readable once an interrupt has arrived (-1 before
// catch_interrupts()): a signal that comes just before a blocking call
// cannot break it off, so a call that may wait long (on a pipe, a FIFO, a
// terminal) polls this beside its own descriptor first.
int interrupt_descriptor();

// Waits until fd is ready for reading (or writing); false once an
// interrupt has arrived, whether before the wait or during it.
bool wait_ready(int fd, bool for_writing);
#endif

#ifdef _WIN32
// A manual-reset event that is set once an interrupt has arrived, for the
// waits of the Windows host to wait on besides what they wait for.
void* interrupt_event();
#endif

}  // namespace dos

#endif  // DOS_INTERRUPT_H_
