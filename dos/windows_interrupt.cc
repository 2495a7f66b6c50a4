// Interrupts on a Windows host. The console runs the handler on a thread
// of its own: it raises the flag, sets the event that waits of the host
// also wait on, and breaks off the main thread's blocking read or write of
// a pipe. When the console window is closed (or the user logs off) the
// system ends the process as soon as the handler returns, so the handler
// then waits for the main thread to clean up and exit.
#include <windows.h>

#include <atomic>
#include <string>

#include "dos/env.h"
#include "dos/interrupt.h"

namespace dos {
namespace {

std::atomic<bool> interrupted{false};
HANDLE main_thread = nullptr;

HANDLE event() {
  static HANDLE e = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return e;
}

BOOL WINAPI on_control(DWORD type) {
  interrupted = true;
  ::SetEvent(event());
  if (main_thread) ::CancelSynchronousIo(main_thread);
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    // Returning would end the process here and now; main() ends it once
    // its temporary files are gone.
    ::Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

void catch_interrupts() {
  event();
  ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                    &main_thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
  ::SetConsoleCtrlHandler(on_control, TRUE);
}

bool interrupt_requested() { return interrupted; }

void request_interrupt() {
  interrupted = true;
  ::SetEvent(event());
}

void clear_interrupt() {
  interrupted = false;
  ::ResetEvent(event());
}

void* interrupt_event() { return event(); }

// Through the Env, which has the names in UTF-8 and past MAX_PATH as every
// other call of the file API does. This runs on the main thread, never in
// the handler.
void remove_temporaries() {
  for (const std::string& name : take_temporaries()) default_env().remove_file(name);
}

int finish(int status) {
  if (status != kInterrupted) return status;
  remove_temporaries();
  // The status a console program stopped by Ctrl-C ends with.
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace dos
