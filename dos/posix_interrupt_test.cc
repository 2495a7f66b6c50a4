// Interrupts, locks and whole-or-nothing outputs on the real file system,
// with real signals. Each case that takes a signal or holds a lock across
// processes runs in a child of its own, so that the test runner's own
// handlers and locks are untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "dos/console.h"
#include "dos/env.h"
#include "dos/interrupt.h"
#include "dos/output_file.h"
#include "dos/stream.h"
#include "testing/testing.h"

namespace dos {
namespace {

namespace fs = std::filesystem;
using testing_support::list_dir;
using testing_support::make_device;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

using Clock = std::chrono::steady_clock;

// Runs body in a child process; returns its wait status.
// The body runs in a child whose signals are as an interactive shell
// leaves them: a test run started in the background without job control
// ignores SIGINT, and catch_interrupts() leaves an ignored signal ignored.
int in_child(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    // A child that goes on waiting (for a read, a write, a lock that the
    // signal should have ended) is killed by the alarm: the test fails
    // rather than hangs. A body may set a shorter one.
    ::alarm(30);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

bool write_all(std::unique_ptr<File> file, std::string_view text) {
  Writer w(std::move(file), Mode::binary);
  // The result of write() can be dropped: a failed write is remembered in the Writer, and close()
  // then returns false. A text this short reaches the file only at close().
  w.write(text);
  return w.close();
}

TEST(PosixOutputFile, ALinkStaysALinkAndTheTemporaryLiesBesideItsTarget) {
  TempDir t;
  fs::create_directory(t / "real");
  write_file(t / "real" / "DEFAULT.M", "old");
  fs::create_symlink("real/DEFAULT.M", t / "DEFAULT.M");
  Env& env = default_env();
  OutputFile out(env);
  // The name is given in lower case while the link is DEFAULT.M, so the lookup must ignore case
  // and the target must come out in its real spelling.
  std::unique_ptr<File> file = out.open((t / "default.m").string());
  ASSERT_TRUE(file);
  EXPECT_EQ(out.target(), (t / "real" / "DEFAULT.M").string());
  EXPECT_EQ(output_directory(env, (t / "DEFAULT.M").string()), (t / "real/").string());
  std::vector<std::string> beside = list_dir(t / "real");
  ASSERT_EQ(beside.size(), 2u);
  // Picking the temporary by position relies on its name sorting after DEFAULT.M.
  EXPECT_EQ(fs::path(out.temporary()).filename(), beside[1]);
  EXPECT_EQ(list_dir(t.path()), (std::vector<std::string>{"DEFAULT.M", "real"}));
  ASSERT_TRUE(write_all(std::move(file), "new"));
  ASSERT_TRUE(out.commit());
  // Had commit() replaced the name it was given, the link would now be a regular file and
  // real/DEFAULT.M would still say "old".
  EXPECT_TRUE(fs::is_symlink(t / "DEFAULT.M"));
  EXPECT_EQ(*read_file(t / "DEFAULT.M"), "new");
  EXPECT_EQ(list_dir(t / "real"), std::vector<std::string>{"DEFAULT.M"});
}

TEST(PosixOutputFile, KeepsThePermissionBits) {
  TempDir t;
  // 0444 has no write bit, yet the output must succeed, since the bytes go to a temporary and not
  // into the old file.
  for (mode_t mode : {0600, 0640, 0444, 0755}) {
    const fs::path path = t / "MANUAL.REF";
    write_file(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    OutputFile out(default_env());
    std::unique_ptr<File> file = out.open(path.string());
    ASSERT_TRUE(file);
    ASSERT_TRUE(write_all(std::move(file), "new"));
    ASSERT_TRUE(out.commit());
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type: a regular file of mode 0640 has st_mode 0100640.
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(*read_file(path), "new");
  }
}

TEST(PosixOutputFile, DevicesAndFifosAreWrittenInPlace) {
  TempDir t;
  auto null_device = make_device(t / "null", 1, 3);
  if (!null_device) GTEST_SKIP() << "no device nodes here";
  fs::create_symlink("null", t / "X.M");
  ASSERT_EQ(::mkfifo((t / "PIPE").c_str(), 0600), 0);
  std::string piped;
  // Opening a FIFO for writing waits until someone opens it for reading, so the reader needs a
  // thread of its own; it sees the end of input once the writer has closed.
  std::thread reader([&] { piped = read_file(t / "PIPE").value_or("?"); });
  for (const char* name : {"null", "X.M", "PIPE"}) {
    SCOPED_TRACE(name);
    OutputFile out(default_env());
    std::unique_ptr<File> file = out.open((t / name).string());
    ASSERT_TRUE(file);
    EXPECT_TRUE(out.in_place());
    ASSERT_TRUE(write_all(std::move(file), "bytes"));
    EXPECT_TRUE(out.commit());
  }
  reader.join();
  EXPECT_EQ(piped, "bytes");
  EXPECT_TRUE(fs::is_character_file(t / "null"));
  EXPECT_TRUE(fs::is_symlink(t / "X.M"));
  EXPECT_TRUE(fs::is_fifo(t / "PIPE"));
  EXPECT_EQ(list_dir(t.path()), (std::vector<std::string>{"PIPE", "X.M", "null"}));
}

TEST(PosixOutputFile, ADirectoryThatIsNotThereGivesTheSystemsReason) {
  TempDir t;
  OutputFile out(default_env());
  EXPECT_FALSE(out.open((t / "none" / "CHART.TXT").string()));
  // The text must match the system's exactly, so the error number of the failed call has to
  // survive until the reason is made.
  EXPECT_EQ(out.reason(), std::strerror(ENOENT));
  OutputFile dir(default_env());
  EXPECT_FALSE(dir.open(t.path().string()));
  EXPECT_EQ(dir.reason(), std::strerror(EISDIR));
}

TEST(PosixOutputFile, TheTemporaryIsNeverMadeThroughALink) {
  TempDir t;
  write_file(t / "victim", "keep");
  fs::create_symlink("victim", t / "planted");
  // The name to create is already taken by a link; following it would overwrite victim.
  EXPECT_FALSE(default_env().create_new_like((t / "planted").string(), (t / "victim").string()));
  EXPECT_EQ(*read_file(t / "victim"), "keep");
}

// An interrupted process removes the temporary files still tracked and
// dies of the signal, whatever path it was on.
TEST(PosixInterrupt, FinishRemovesTheTemporariesAndEndsByTheSignal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir t;
    write_file(t / "MANUAL.REF", "old");
    int status = in_child([&] {
      catch_interrupts();
      auto out = new OutputFile(default_env());  // never destroyed: finish() does not return
      std::unique_ptr<File> file = out->open((t / "MANUAL.REF").string());
      // The file is written and closed but not committed, so the temporary exists and is still
      // tracked when the signal comes.
      if (!file || !file->write("new", 3) || !file->close()) return 2;
      ::raise(sig);
      // raise() returns only after the handler has run, so the flag can be checked at once.
      if (!interrupt_requested() || !default_env().interrupted()) return 3;
      return finish(kInterrupted);
    });
    // A child that returned early has exited instead; on Linux its code 2 prints here as status
    // 512.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(list_dir(t.path()), std::vector<std::string>{"MANUAL.REF"});
    EXPECT_EQ(*read_file(t / "MANUAL.REF"), "old");
  }
  // Any status but kInterrupted comes straight back, so these calls can run in the test runner
  // itself.
  EXPECT_EQ(finish(0), 0);
  EXPECT_EQ(finish(255), 255);
}

TEST(PosixInterrupt, AnIgnoredSignalStaysIgnored) {
  int status = in_child([] {
    ::signal(SIGHUP, SIG_IGN);
    catch_interrupts();
    ::raise(SIGHUP);
    return interrupt_requested() ? 1 : 0;
  });
  // With the handler installed the exit code would be 1; with the default action the child would
  // have died of SIGHUP and not exited at all.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The thread blocked in a call gets the signal, from a thread beside it.
void signal_later(pthread_t target, int sig) {
  // A signal sent to the whole process might be handled on the sleeping thread, and the blocked
  // call would not be cut short. The thread is detached because its starter is busy waiting.
  std::thread([target, sig] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::pthread_kill(target, sig);
  }).detach();
}

TEST(PosixInterrupt, AConsoleReadEndsAtTheSignal) {
  int status = in_child([] {
    int p[2];
    // The write end p[1] stays open in this process; were it closed, the read would meet the end
    // of input at once instead of waiting.
    if (::pipe(p) != 0 || ::dup2(p[0], 0) < 0) return 2;  // input that never comes
    catch_interrupts();
    signal_later(::pthread_self(), SIGINT);
    std::string line;
    bool got = std_console().read_line(&line);
    // A false result alone could also mean the end of input, so the flag is checked too.
    return !got && interrupt_requested() ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PosixInterrupt, AWriteThatWaitsEndsAtTheSignal) {
  TempDir t;
  ASSERT_EQ(::mkfifo((t / "PIPE").c_str(), 0600), 0);
  int status = in_child([&] {
    // On Linux an O_RDWR open of a FIFO does not wait for another end, and it gives the open_write
    // below the reader it needs.
    int keep = ::open((t / "PIPE").c_str(), O_RDWR);  // a reader that never reads
    if (keep < 0) return 2;
    catch_interrupts();
    std::unique_ptr<File> f = default_env().open_write((t / "PIPE").string());
    if (!f) return 3;
    signal_later(::pthread_self(), SIGTERM);
    // 1 << 20 is 1048576 bytes against the 65536 a Linux pipe holds by default, so the write fills
    // the pipe and then waits.
    std::string block(1 << 20, 'x');  // more than a pipe holds
    bool wrote = f->write(block.data(), block.size());
    return !wrote && interrupt_requested() ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A signal that is no interrupt (here one whose handler does nothing) can
// cut a write to a pipe short; the write goes on from where the pipe took
// no more, so the reader gets every byte once and in order.
TEST(PosixInterrupt, AWriteCutShortByAnotherSignalGoesOnWhereItStopped) {
  TempDir t;
  ASSERT_EQ(::mkfifo((t / "PIPE").c_str(), 0600), 0);
  int status = in_child([&] {
    ::alarm(20);  // a write that never ends fails the test here
    std::string data;
    for (int i = 0; data.size() < (3u << 20); ++i) data += std::to_string(i) + '\n';
    catch_interrupts();
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0;  // the write is broken off, not restarted
    ::sigaction(SIGUSR1, &quiet, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    int reader = ::open((t / "PIPE").c_str(), O_RDONLY | O_NONBLOCK);
    if (reader < 0) return 2;
    std::unique_ptr<File> f = default_env().open_write((t / "PIPE").string());
    if (!f) return 3;
    ::fcntl(reader, F_SETFL, 0);
    bool wrote = false;
    std::thread writer([&] { wrote = f->write(data.data(), data.size()) && f->close(); });
    std::string got;
    char some[64 * 1024];
    // The pipe is full long before the write is done: each signal comes
    // while the writer waits inside the write, part of the data taken.
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::pthread_kill(writer.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ssize_t n = ::read(reader, some, 4096);
      if (n <= 0) return 4;
      got.append(some, static_cast<std::size_t>(n));
    }
    for (ssize_t n; (n = ::read(reader, some, sizeof some)) > 0;) {
      got.append(some, static_cast<std::size_t>(n));
    }
    writer.join();
    ::close(reader);
    if (!wrote || interrupt_requested()) return 5;
    return got == data ? 0 : 6;
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2-3: no pipe, 4: nothing came, 5: the write failed, "
                                       "6: the bytes differ";
}

// An interrupt that another thread of the run records (a worker that met a
// broken-off call) ends a read that waits on a pipe, as the signal would.
TEST(PosixInterrupt, ARequestFromAnotherThreadEndsAReadThatWaits) {
  TempDir t;
  ASSERT_EQ(::mkfifo((t / "PIPE").c_str(), 0600), 0);
  int status = in_child([&] {
    ::alarm(10);  // a read that goes on waiting fails the test here
    int keep = ::open((t / "PIPE").c_str(), O_RDWR);  // a writer that never writes
    if (keep < 0) return 2;
    catch_interrupts();
    std::unique_ptr<File> f = default_env().open_read((t / "PIPE").string());
    if (!f) return 3;
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      request_interrupt();
    }).detach();
    char c;
    return f->read(&c, 1) < 0 && interrupt_requested() ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The signal is handled on another thread than the one that waits in a
// read (which has it blocked, as a worker of the run may): the handler
// itself must wake the wait.
TEST(PosixInterrupt, ASignalHandledOnAnotherThreadEndsAReadThatWaits) {
  TempDir t;
  ASSERT_EQ(::mkfifo((t / "PIPE").c_str(), 0600), 0);
  int status = in_child([&] {
    ::alarm(10);  // a read that goes on waiting fails the test here
    int keep = ::open((t / "PIPE").c_str(), O_RDWR);  // a writer that never writes
    if (keep < 0) return 2;
    catch_interrupts();
    std::unique_ptr<File> f = default_env().open_read((t / "PIPE").string());
    if (!f) return 3;
    bool ended = false;
    std::thread reader([&] {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGINT);
      ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
      char c;
      ended = f->read(&c, 1) < 0;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::pthread_kill(::pthread_self(), SIGINT);
    reader.join();
    return ended && interrupt_requested() ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Without a descriptor to spare for the wake-up pipe the interrupts are
// still caught, and nothing else stands in for the pipe: a console read
// takes the line that is there.
TEST(PosixInterrupt, WithoutAWakeUpPipeAConsoleReadStillReads) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' check of an object's type opens a pipe of its own each
  // time, which three descriptors leave no room for.
  GTEST_SKIP() << "the sanitizers need descriptors beyond the three";
#endif
  int status = in_child([] {
    ::alarm(10);
    int p[2];
    if (::pipe(p) != 0 || ::dup2(p[0], 0) < 0) return 2;
    if (::write(p[1], "yes\n", 4) != 4) return 3;
    ::close(p[0]);
    ::close(p[1]);
    Console& console = std_console();
    // Standard input, output and error only: the pipe cannot be made.
    rlimit three{3, 3};
    if (::setrlimit(RLIMIT_NOFILE, &three) != 0) return 4;
    catch_interrupts();
    std::string line;
    return console.read_line(&line) && line == "yes" && !interrupt_requested() ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A child that holds the lock of dir until told to let go (by a byte on
// the pipe, or by being killed).
struct Holder {
  // Stays -1 if the pipes cannot be made. Tests check it before calling kill(), since ::kill(-1,
  // ...) signals every process the caller may signal.
  pid_t pid = -1;
  int release = -1;

  // Returns only after the child has sent its byte on ready, which it does once lock_directory has
  // come back, so a test never races the child for the lock.
  explicit Holder(const fs::path& dir) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      // No destructor runs at _exit; the lock goes when the process ends.
      auto lock = default_env().lock_directory(dir.string());
      char c = 1;
      (void)!::write(ready[1], &c, 1);
      (void)!::read(go[0], &c, 1);
      ::_exit(0);
    }
    char c;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(go[0]);
    release = go[1];
  }
  // Waits for the child to end, so the lock is gone when this returns.
  void let_go() {
    (void)!::write(release, "x", 1);
    ::waitpid(pid, nullptr, 0);
  }
  void kill() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ~Holder() { ::close(release); }
};

TEST(PosixLock, ASecondRunWaitsForTheFirst) {
  TempDir t;
  Holder first(t.path());
  ASSERT_GT(first.pid, 0);
  // Joined before `first` and the directory go: the thread uses both.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.let_go();
  });
  auto start = Clock::now();
  auto lock = default_env().lock_directory(t.path().string());
  releaser.join();
  EXPECT_TRUE(lock);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
  // The lock is no file in the directory.
  EXPECT_TRUE(list_dir(t.path()).empty());
}

TEST(PosixLock, AKilledHolderBlocksNobody) {
  TempDir t;
  Holder first(t.path());
  ASSERT_GT(first.pid, 0);
  // SIGKILL leaves the holder no chance to clean up, so the lock must vanish with its process.
  first.kill();
  auto start = Clock::now();
  EXPECT_TRUE(default_env().lock_directory(t.path().string()));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST(PosixLock, OtherDirectoriesDoNotWait) {
  TempDir t;
  fs::create_directory(t / "a");
  fs::create_directory(t / "b");
  Holder first(t / "a");
  ASSERT_GT(first.pid, 0);
  auto start = Clock::now();
  // With "a" held, neither its sibling nor its parent may wait: a lock covers just the directory
  // named.
  EXPECT_TRUE(default_env().lock_directory((t / "b").string()));
  EXPECT_TRUE(default_env().lock_directory(t.path().string()));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  first.let_go();
}

TEST(PosixLock, AWaitEndsAtTheSignal) {
  TempDir t;
  Holder first(t.path());
  ASSERT_GT(first.pid, 0);
  int status = in_child([&] {
    catch_interrupts();
    signal_later(::pthread_self(), SIGINT);
    auto lock = default_env().lock_directory(t.path().string());
    return !lock && default_env().interrupted() ? 0 : 1;
  });
  // Let go only after the waiting child has ended, so that the signal, not a freed lock, is what
  // ended its wait.
  first.let_go();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace dos
