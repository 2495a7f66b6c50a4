#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "dos/program.h"

namespace dos {

// Windows has no SIGPIPE: a write to a closed pipe fails, and the console
// drops it. A closed standard descriptor of the C runtime is still reused
// by the next _open, so it is given the null device as on POSIX.
void prepare_std_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::_get_osfhandle(fd) != -1) continue;
    int null_fd = ::_open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    if (null_fd >= 0 && null_fd != fd) {
      ::_dup2(null_fd, fd);
      ::_close(null_fd);
    }
  }
}

unsigned long process_id() { return ::GetCurrentProcessId(); }

// The mask covers the processor group the process runs in, which is as
// far as its threads go unless it asks for more.
unsigned usable_cores() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  return 0;
}

std::string locale_paper() {
  DWORD size = 0;
  if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_IPAPERSIZE | LOCALE_RETURN_NUMBER,
                        reinterpret_cast<LPWSTR>(&size), sizeof size / sizeof(WCHAR)) == 0) {
    return "a4";
  }
  switch (size) {
    case 1:
      return "letter";
    case 5:
      return "legal";
    case 8:
      return "a3";
    default:
      return "a4";
  }
}

}  // namespace dos
