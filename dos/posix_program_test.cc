#include <fcntl.h>
#include <gtest/gtest.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "dos/interrupt.h"
#include "dos/program.h"
#include "testing/testing.h"

namespace dos {
namespace {

// What a descriptor is after the start-up: closed, or open for reading or
// writing, and whether it is still the pipe the test gave it.
enum : int { kClosed = 0, kReads = 1, kWrites = 2, kPipe = 4 };

int state_of(int fd, ino_t pipe_inode) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) return kClosed;
  int s = (flags & O_ACCMODE) == O_RDONLY ? kReads : kWrites;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && st.st_ino == pipe_inode) s |= kPipe;
  return s;
}

struct Outcome {
  int fd[4];
  bool sigpipe_ignored;
};

// Runs prepare_std_streams in a child whose descriptors 0 to 2 are each a
// pipe or closed, as `closed` says (bit k: descriptor k), and descriptor 3
// closed; reports what the child then has. errno is left at EBADF before
// the call, as a program's earlier probe of a closed descriptor leaves it.
Outcome start_with(int closed) {
  int p[2];
  EXPECT_EQ(::pipe(p), 0);
  Outcome o{};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    int report = ::fcntl(p[1], F_DUPFD, 10);
    ::close(p[1]);
    int inner[2];
    if (::pipe(inner) != 0) ::_exit(3);
    struct stat st {};
    ::fstat(inner[0], &st);
    for (int fd = 0; fd <= 3; ++fd) {
      if (fd < 3 && !(closed & (1 << fd))) {
        ::dup2(fd == 0 ? inner[0] : inner[1], fd);
      } else {
        ::close(fd);
      }
    }
    ::close(inner[0]);
    ::close(inner[1]);
    std::signal(SIGPIPE, SIG_DFL);
    errno = EBADF;
    prepare_std_streams();
    Outcome got{};
    for (int fd = 0; fd <= 3; ++fd) got.fd[fd] = state_of(fd, st.st_ino);
    struct sigaction sa {};
    ::sigaction(SIGPIPE, nullptr, &sa);
    got.sigpipe_ignored = sa.sa_handler == SIG_IGN;
    ssize_t w = ::write(report, &got, sizeof got);
    ::_exit(w == static_cast<ssize_t>(sizeof got) ? 0 : 4);
  }
  ::close(p[1]);
  EXPECT_EQ(::read(p[0], &o, sizeof o), static_cast<ssize_t>(sizeof o));
  ::close(p[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return o;
}

TEST(PrepareStdStreams, ClosedStreamsGetTheNullDeviceAndOpenOnesAreKept) {
  struct Case {
    int closed;  // bit k: descriptor k starts closed
    int want[4];
  } cases[] = {
      {0, {kReads | kPipe, kWrites | kPipe, kWrites | kPipe, kClosed}},
      {1, {kReads, kWrites | kPipe, kWrites | kPipe, kClosed}},
      {2, {kReads | kPipe, kWrites, kWrites | kPipe, kClosed}},
      {4, {kReads | kPipe, kWrites | kPipe, kWrites, kClosed}},
      {5, {kReads, kWrites | kPipe, kWrites, kClosed}},
      {7, {kReads, kWrites, kWrites, kClosed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("closed at start: " + std::to_string(c.closed));
    Outcome o = start_with(c.closed);
    for (int fd = 0; fd <= 3; ++fd) EXPECT_EQ(o.fd[fd], c.want[fd]) << "descriptor " << fd;
    EXPECT_TRUE(o.sigpipe_ignored);
  }
}

// The end of a run that ran out of memory: its message on the program's
// own console stream and on no other, status 1, and the temporary file it
// had made removed.
TEST(OutOfMemory, TheMessageOnTheProgramsStreamAndNoTemporaryLeft) {
  for (ConsoleStream stream : {ConsoleStream::output, ConsoleStream::error}) {
    testing_support::TempDir t;
    const std::string temp = (t / "OUT.TXT.1234-0.tmp").string();
    const std::string out = (t / "out").string(), err = (t / "err").string();
    testing_support::write_file(temp, "half a file");
    pid_t pid = ::fork();
    if (pid == 0) {
      int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(99);
      track_temporary(temp);
      ::_exit(out_of_memory(stream));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const bool on_out = stream == ConsoleStream::output;
    EXPECT_EQ(testing_support::read_file(out), on_out ? "not enough memory\n" : "");
    EXPECT_EQ(testing_support::read_file(err), on_out ? "" : "not enough memory\n");
    EXPECT_FALSE(testing_support::read_file(temp));
  }
}

#if defined(__linux__)
// A split sizes its pool from the cores the process may use, not from all
// the machine has: a job pinned to one core is given one.
TEST(UsableCores, FollowTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const int count = CPU_COUNT(&all);
  EXPECT_EQ(usable_cores(), static_cast<unsigned>(count));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned pinned = usable_cores();
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(pinned, 1u);
}
#endif

}  // namespace
}  // namespace dos
