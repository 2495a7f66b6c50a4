// CHUNKER stopped by a real signal, and two CHUNKER runs at once. Each run
// is signalled at a point the test knows it has reached: while it writes
// into, or reads from, a FIFO the test holds open, or while it waits for
// the lock of a run that is so held up. After the signal the test lets the
// held run go on, and the run must then stop at once: the interrupted
// message as its last output, the status of a process the signal ended,
// and the directory as the rules leave it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "testing/fault_sweep.h"
#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Clock = std::chrono::steady_clock;

std::string numbered(const std::string& base, int k) {
  char number[16];
  std::snprintf(number, sizeof number, ".%03d", k);
  return base + number;
}

// A CHUNKER run that the test watches while it runs: its standard output
// is read as it comes, and it can be sent a signal.
class Child {
 public:
  Child(const fs::path& dir, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> store = {CHUNKER_EXE};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string cwd = dir.string();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::close(0);
      // As an interactive shell starts it, whatever this process inherited.
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& out() const { return text_; }

  // Reads the output until it holds `want`; false after ten seconds
  // without it, or when the output ends first.
  bool wait_for(const std::string& want) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (text_.find(want) == std::string::npos) {
      if (Clock::now() > end || !read_some(100)) return false;
    }
    return true;
  }

  // Sends the signal and waits until the run has taken it (Linux shows a
  // signal sent to the process as pending in /proc until a thread of it
  // has run the handler), so that what the test lets happen next comes
  // after it.
  void signal(int sig) {
    ::kill(pid_, sig);
    const auto end = Clock::now() + std::chrono::seconds(10);
    const std::string status = "/proc/" + std::to_string(pid_) + "/status";
    while (Clock::now() < end) {
      std::ifstream in(status);
      if (!in) {  // no /proc: a pause has to do
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        break;
      }
      bool pending = false;
      for (std::string line; std::getline(in, line);) {
        if (line.starts_with("ShdPnd:") || line.starts_with("SigPnd:")) {
          pending = pending || line.find_first_not_of("0 \t", 7) != std::string::npos;
        }
      }
      if (!pending) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // Reads the rest of the output and waits for the end of the run; false
  // when it has not ended within ten seconds.
  bool finish() {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (read_some(100)) {
      if (Clock::now() > end) return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return false;
    pid_ = -1;
    status_ = status;
    return true;
  }
  // The signal that ended the run, 0 when it exited.
  int term_signal() const { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
  int exit_status() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

 private:
  // False at the end of the output.
  bool read_some(int timeout_ms) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return true;
    char buf[4096];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    text_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
  int status_ = 0;
};

// The test's end of a FIFO, opened without waiting for the other end.
class FifoEnd {
 public:
  FifoEnd(const fs::path& path, int flags) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    fd_ = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("FIFO open failed");
  }
  ~FifoEnd() { close(); }
  FifoEnd(const FifoEnd&) = delete;
  FifoEnd& operator=(const FifoEnd&) = delete;
  int fd() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Reads until every writer has closed; false after ten seconds.
  bool drain() {
    const auto end = Clock::now() + std::chrono::seconds(10);
    char buf[65536];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, 100);
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n == 0) return true;
      if (Clock::now() > end) return false;
    }
  }
  // The bytes written that no reader has taken yet.
  int pending() const {
    int n = 0;
    ::ioctl(fd_, FIONREAD, &n);
    return n;
  }

 private:
  int fd_ = -1;
};

// Lines of about 40 characters, CR LF, up to `bytes` in all.
std::string big_text(std::size_t bytes) {
  std::string text;
  char line[64];
  for (int i = 0; text.size() < bytes; ++i) {
    std::snprintf(line, sizeof line, "line %07d of a text too large to edit\r\n", i);
    text += line;
  }
  return text;
}

const char kSplitStopped[] = "\nSPLIT operation interrupted\n";
const char kMergeStopped[] = "\nMERGE operation interrupted\n";

// Piece 003 is a FIFO that the test reads only once the signal is sent: the
// split is held in its write there, with pieces 001 and 002 written over
// old ones. Once let go it stops, takes away the pieces it wrote, and
// leaves the older pieces above them and the FIFO as they were.
TEST(ChunkerInterrupt, SplitHeldInAPieceStopsAndTakesItsPiecesAway) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    const std::string text = big_text(5'500'000);
    write_file(dir / "M.DAT", text);
    for (int k : {1, 2, 7, 8}) write_file(dir / numbered("M", k), "old piece\r\n");
    FifoEnd fifo(dir / "M.003", O_RDONLY);
    Child run(dir.path(), {"split", "M.DAT", "1000"});
    ASSERT_TRUE(run.wait_for("creating M.003...\n")) << run.out();
    run.signal(sig);
    ASSERT_TRUE(fifo.drain());
    ASSERT_TRUE(run.finish()) << run.out();
    EXPECT_EQ(run.term_signal(), sig);
    EXPECT_EQ(run.out(), "\ncreating M.001...\ncreating M.002...\ncreating M.003...\n" +
                             std::string(kSplitStopped));
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"M.003", "M.007", "M.008", "M.DAT"}));
    EXPECT_TRUE(bytes_equal(text, *read_file(dir / "M.DAT")));
    EXPECT_EQ(*read_file(dir / "M.007"), "old piece\r\n");
  }
}

// A kill cannot be caught: a split killed at any moment over an earlier
// split's pieces must still leave either that set untouched, or no piece
// 001, which stops a merge, or its own whole set. Killed once it has shown
// a given piece's line, or after a given time, then merged: the merge
// gives the old text, the new text, or the missing piece 001, never a mix.
TEST(ChunkerInterrupt, SplitKilledAtAnyMomentLeavesNoMixedSet) {
  const std::string old_text = big_text(3'000'000);
  std::string new_text;
  for (int i = 0; new_text.size() < 2'000'000; ++i) {
    new_text += "a new line " + std::to_string(i) + " of the text that replaces it\r\n";
  }
  std::mt19937 rng(26);
  int seen_none = 0, seen_old = 0, seen_new = 0;
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    write_file(dir / "M.DAT", old_text);
    ASSERT_EQ(run_program(CHUNKER_EXE, {"split", "M.DAT", "20"}, dir.path()).exit_status, 0);
    write_file(dir / "M.DAT", new_text);
    {
      Child run(dir.path(), {"split", "M.DAT", "20"});
      if (round % 2 == 0) {
        // About 100 pieces of the new text, then the old ones above them go.
        const int k = 1 + static_cast<int>(rng() % 140);
        const std::string line =
            (k <= 100 ? "creating " : "removing ") + numbered("M", k) + "...\n";
        run.wait_for(line);
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
      }
      ::kill(run.pid(), SIGKILL);
      ASSERT_TRUE(run.finish());
      EXPECT_TRUE(run.term_signal() == SIGKILL || run.exit_status() == 0) << run.out();
    }
    RunResult m = run_program(CHUNKER_EXE, {"merge", "M.NEW"}, dir.path());
    if (m.out == "\nERROR: could not open 'M.001'\n") {
      EXPECT_EQ(m.exit_status, 1);
      ++seen_none;
      continue;
    }
    ASSERT_EQ(m.exit_status, 0) << m.out;
    const std::string merged = *read_file(dir / "M.NEW");
    if (merged == old_text) {
      ++seen_old;
    } else {
      ASSERT_TRUE(bytes_equal(new_text, merged));
      ++seen_new;
    }
  }
  // The kills fell while the new pieces were written.
  EXPECT_GT(seen_none, 0) << seen_old << " old, " << seen_new << " new";
}

// Piece 002 is a FIFO the test holds open: the merge waits in its read
// there, over an existing target. The signal breaks the read off; the old
// target stays byte for byte, and no temporary file is left.
TEST(ChunkerInterrupt, MergeHeldInAPieceLeavesTheOldTarget) {
  TempDir dir;
  write_file(dir / "M.001", big_text(3'000'000));
  write_file(dir / "M.TXT", "the old target\r\n");
  FifoEnd fifo(dir / "M.002", O_RDWR);
  Child run(dir.path(), {"merge", "M.TXT"});
  // Once the merge has taken what is in the FIFO, it waits for more.
  ASSERT_EQ(::write(fifo.fd(), "piece two\r\n", 11), 11);
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (fifo.pending() > 0 && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(fifo.pending(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  run.signal(SIGINT);
  // Should the signal have come just before the read began, the end of the
  // FIFO lets the read return; the run must stop all the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  fifo.close();
  ASSERT_TRUE(run.finish()) << run.out();
  EXPECT_EQ(run.term_signal(), SIGINT);
  EXPECT_TRUE(ends_with(run.out(), kMergeStopped)) << run.out();
  EXPECT_TRUE(starts_with(run.out(), "\nreading M.001...\n")) << run.out();
  EXPECT_EQ(run.out().find("successfully"), std::string::npos);
  EXPECT_EQ(*read_file(dir / "M.TXT"), "the old target\r\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"M.001", "M.002", "M.TXT"}));
}

// True once the process waits for a lock (Linux lists the waiters in
// /proc/locks with "->"); false after ten seconds.
bool waits_for_a_lock(pid_t pid) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  const std::string mark = " " + std::to_string(pid) + " ";
  while (Clock::now() < end) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      if (line.find("->") != std::string::npos && line.find(mark) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A second split of the same name waits, silently, for the first; a
// signal while it waits ends it with its interrupted message, and the
// first goes on to its end untouched.
TEST(ChunkerInterrupt, SplitWaitingForTheLock) {
  if (!fs::exists("/proc/locks")) GTEST_SKIP() << "no /proc/locks";
  TempDir dir;
  const std::string text = big_text(3'500'000);
  write_file(dir / "M.DAT", text);
  FifoEnd fifo(dir / "M.002", O_RDONLY);
  Child first(dir.path(), {"split", "M.DAT", "1000"});
  ASSERT_TRUE(first.wait_for("creating M.002...\n")) << first.out();
  Child second(dir.path(), {"split", "M.DAT", "2000"});
  ASSERT_TRUE(waits_for_a_lock(second.pid()));
  EXPECT_EQ(second.out(), "");
  second.signal(SIGINT);
  ASSERT_TRUE(second.finish());
  EXPECT_EQ(second.term_signal(), SIGINT);
  EXPECT_EQ(second.out(), "\n" + std::string(kSplitStopped));
  ASSERT_TRUE(fifo.drain());
  ASSERT_TRUE(first.finish());
  EXPECT_EQ(first.exit_status(), 0) << first.out();
  EXPECT_EQ(first.out(),
            "\ncreating M.001...\ncreating M.002...\ncreating M.003...\ncreating M.004...\n"
            "\nSPLIT operation successfully completed\n\n");
  EXPECT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{"M.001", "M.002", "M.003", "M.004", "M.DAT"}));
}

// Two splits of one name with different sizes, started together, many
// times: each ends as it would have, had it run alone before or after the
// other, and what is left is the set of the one that ran last.
TEST(ChunkerConcurrent, TwoSplitsOfOneNameRunOneAfterTheOther) {
  const std::string text = big_text(6'000'000);
  // The outcomes of the two orders, each run in a directory of its own.
  struct Order {
    std::string first_out, second_out;
    Tree after;
  };
  auto sequential = [&](const std::vector<std::string>& a, const std::vector<std::string>& b) {
    TempDir dir;
    write_file(dir / "M.DAT", text);
    Order o;
    o.first_out = run_program(CHUNKER_EXE, a, dir.path()).out;
    o.second_out = run_program(CHUNKER_EXE, b, dir.path()).out;
    o.after = snapshot(dir.path());
    return o;
  };
  const std::vector<std::string> small = {"split", "M.DAT", "500"};
  const std::vector<std::string> large = {"split", "M.DAT", "2000"};
  const Order small_first = sequential(small, large);
  const Order large_first = sequential(large, small);
  ASSERT_NE(small_first.after, large_first.after);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    write_file(dir / "M.DAT", text);
    Child a(dir.path(), small);
    Child b(dir.path(), large);
    ASSERT_TRUE(a.finish());
    ASSERT_TRUE(b.finish());
    EXPECT_EQ(a.exit_status(), 0) << a.out();
    EXPECT_EQ(b.exit_status(), 0) << b.out();
    Tree after = snapshot(dir.path());
    if (after == large_first.after) {
      EXPECT_EQ(b.out(), large_first.first_out);
      EXPECT_EQ(a.out(), large_first.second_out);
    } else {
      EXPECT_TRUE(same_tree(small_first.after, after));
      EXPECT_EQ(a.out(), small_first.first_out);
      EXPECT_EQ(b.out(), small_first.second_out);
    }
  }
}

// The threads of a run, once their number has held for a while: the run
// is then held where the test made it wait. -1 when it did not settle.
int settled_threads(pid_t pid) {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  int last = -1;
  auto since = Clock::now();
  const auto end = since + std::chrono::seconds(20);
  while (Clock::now() < end) {
    std::error_code ec;
    int n = 0;
    for (auto it = fs::directory_iterator(tasks, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      ++n;
    }
    if (ec) return -1;
    if (n != last) {
      last = n;
      since = Clock::now();
    } else if (Clock::now() - since > std::chrono::milliseconds(600)) {
      return n;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// How many threads a split runs, by CHUNKER_THREADS or, without it, by the
// cores the process may run on: its threads are counted while each writer
// is held at an old piece that is a FIFO nobody reads (the first waits in
// its open, the others until the pieces before theirs are done). A run
// with more writers has more threads; the variable wins over the cores;
// the cores count only those the process may use, and a split over a set
// of mostly old pieces takes the one pass whatever the number.
TEST(ChunkerThreads, TheVariableOrTheUsableCoresSetTheWriters) {
  if (!fs::exists("/proc/self/task")) GTEST_SKIP() << "no /proc here";
  cpu_set_t own;
  ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
  std::vector<int> cores;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &own)) cores.push_back(c);
  }
  if (cores.size() < 4) GTEST_SKIP() << "fewer than 4 cores here";
  const char* before = std::getenv("CHUNKER_THREADS");
  const std::string saved = before ? before : "";
  // variable ("" for unset), cores allowed (0 for all), old pieces
  auto threads_of = [&](const std::string& variable, std::size_t allowed, int old,
                        std::size_t bytes = 100'000) {
    TempDir dir;
    write_file(dir / "M.DAT", big_text(bytes));  // 101 pieces, or as many more
    for (int k = 1; k <= old; ++k) {
      if (::mkfifo((dir / numbered("M", k)).c_str(), 0600) != 0) return -2;
    }
    if (variable.empty()) {
      unset_env("CHUNKER_THREADS");
    } else {
      set_env("CHUNKER_THREADS", variable);
    }
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < (allowed ? allowed : cores.size()); ++i) CPU_SET(cores[i], &some);
    // The child takes this thread's cores with it.
    ::sched_setaffinity(0, sizeof some, &some);
    Child run(dir.path(), {"split", "M.DAT", "1"});
    ::sched_setaffinity(0, sizeof own, &own);
    return settled_threads(run.pid());
  };
  const int one = threads_of("1", 0, 8), two = threads_of("2", 0, 8), four = threads_of("4", 0, 8);
  const int eight = threads_of("8", 0, 8);
  const int three = threads_of("3", 0, 8);
  EXPECT_GT(one, 0);
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
  EXPECT_LT(three, four);
  EXPECT_LT(four, eight);
  struct Case {
    std::string variable;
    std::size_t cores;
    int old;
    int want;
  } cases[] = {
      {"", 1, 8, one},
      {"", 2, 8, one},
      {"", 3, 8, three},
      {"", 4, 8, four},
      {"", 0, 8, four},
      {"8", 1, 8, eight},
      {"2", 0, 8, two},
      {"x", 3, 8, three},
      // Of the 101 pieces, half or more there already: the one pass.
      {"4", 0, 60, one},
      {"", 0, 60, one},
      {"4", 0, 51, one},
      {"4", 0, 50, four},
  };
  // 102 pieces: 51 are half.
  EXPECT_EQ(threads_of("4", 0, 51, 101'000), one);
  EXPECT_EQ(threads_of("4", 0, 50, 101'000), four);
  for (const Case& c : cases) {
    if (c.cores > cores.size()) continue;
    EXPECT_EQ(threads_of(c.variable, c.cores, c.old), c.want)
        << "CHUNKER_THREADS=" << c.variable << ", " << c.cores << " cores, " << c.old << " old";
  }
  if (before) {
    set_env("CHUNKER_THREADS", saved);
  } else {
    unset_env("CHUNKER_THREADS");
  }
}

}  // namespace
