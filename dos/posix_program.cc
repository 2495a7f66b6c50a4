#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "dos/program.h"

namespace dos {

void prepare_std_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the one just found closed, unless the
    // open itself fails; then there is nothing better to do than go on.
    int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace dos
