// The console of a POSIX host on a real terminal: each stream decides for
// itself whether it shows the UTF-8 glyphs, by whether it is a terminal,
// and a standard input that cannot be read is no Ctrl-C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace dos {
namespace {

using testing_support::bytes_equal;
using testing_support::escape_bytes;
using testing_support::TempDir;

enum class Stream { in, out, err };

struct TtyResult {
  std::string tty;  // what the terminal was shown
  std::string out, err;
  int exit_status = -1;
};

// False where no pseudo terminal can be had (a container without
// /dev/pts): the tests that need one are skipped there.
bool pty_available() {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return false;
  ::close(master);
  return true;
}

void read_into(int fd, std::string* to) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    to->append(buf, static_cast<std::size_t>(n));
  }
}

// Runs the console probe with the streams in `on_tty` on a pseudo terminal
// in raw mode (so that its bytes come through as written), the other output
// streams on pipes, and standard input, when it is not the terminal, from
// the file or directory `input`. The locale is given by LANG alone.
TtyResult run_on_tty(const std::vector<std::string>& args, const std::vector<Stream>& on_tty,
                     const std::string& input, const char* lang) {
  auto tty = [&](Stream s) {
    for (Stream t : on_tty) {
      if (t == s) return true;
    }
    return false;
  };
  TtyResult r;
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo terminal";
    return r;
  }
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  termios raw{};
  if (slave < 0 || ::tcgetattr(slave, &raw) != 0) {
    ADD_FAILURE() << "no pseudo terminal";
    return r;
  }
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) {
    ADD_FAILURE() << "no pipes";
    return r;
  }
  std::vector<char*> argv;
  std::string exe = CONSOLE_PROBE;
  argv.push_back(exe.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = tty(Stream::in) ? slave : ::open(input.c_str(), O_RDONLY);
    if (in < 0) ::_exit(120);
    ::dup2(in, 0);
    ::dup2(tty(Stream::out) ? slave : out[1], 1);
    ::dup2(tty(Stream::err) ? slave : err[1], 2);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::setenv("LANG", lang, 1);
    // A probe that loops or blocks ends here rather than hang the test.
    ::alarm(10);
    ::execv(exe.c_str(), argv.data());
    ::_exit(121);
  }
  ::close(slave);
  ::close(out[1]);
  ::close(err[1]);
  // The probe writes a few bytes only: every buffer holds them until the
  // probe has ended.
  int status = 0;
  ::waitpid(pid, &status, 0);
  read_into(out[0], &r.out);
  read_into(err[0], &r.err);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  read_into(master, &r.tty);
  ::close(out[0]);
  ::close(err[0]);
  ::close(master);
  if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
  return r;
}

TEST(PosixConsole, EachStreamShowsTheGlyphsOnlyWhenItIsAUtf8Terminal) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo terminal here";
  // The probe writes 0xFA 0xFE LF to standard output, 0xFE 0xFA LF to
  // standard error.
  const std::string out_glyphs = "\xC2\xB7\xE2\x96\xA0\n", err_glyphs = "\xE2\x96\xA0\xC2\xB7\n";
  const std::string out_bytes = "\xFA\xFE\n", err_bytes = "\xFE\xFA\n";
  struct Case {
    std::vector<Stream> on_tty;
    const char* lang;
    std::string tty, out, err;
  } cases[] = {
      {{Stream::out}, "C.UTF-8", out_glyphs, "", err_bytes},
      {{Stream::err}, "en_GB.utf8", err_glyphs, out_bytes, ""},
      {{Stream::out, Stream::err}, "C.UTF-8", out_glyphs + err_glyphs, "", ""},
      // Only the output streams count: a terminal at the input says nothing
      // about where the output goes.
      {{Stream::in}, "C.UTF-8", "", out_bytes, err_bytes},
      {{Stream::in, Stream::err}, "C.UTF-8", err_glyphs, out_bytes, ""},
      // A terminal of another character set gets the code page's bytes.
      {{Stream::out, Stream::err}, "C", out_bytes + err_bytes, "", ""},
  };
  TempDir t;
  testing_support::write_file(t / "EMPTY", "");
  for (const Case& c : cases) {
    std::string what = std::string("LANG=") + c.lang + ", terminal at";
    for (Stream s : c.on_tty) what += s == Stream::in ? " in" : s == Stream::out ? " out" : " err";
    SCOPED_TRACE(what);
    TtyResult r = run_on_tty({"glyphs"}, c.on_tty, (t / "EMPTY").string(), c.lang);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(bytes_equal(c.tty, r.tty));
    EXPECT_TRUE(bytes_equal(c.out, r.out));
    EXPECT_TRUE(bytes_equal(c.err, r.err));
  }
}

// Text without glyphs reaches a UTF-8 terminal whole.
TEST(PosixConsole, AUtf8TerminalGetsAllTheText) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo terminal here";
  TempDir t;
  testing_support::write_file(t / "EMPTY", "");
  TtyResult r =
      run_on_tty({"lines"}, {Stream::out, Stream::err}, (t / "EMPTY").string(), "C.UTF-8");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(bytes_equal("one\ntwo\nthree\n", r.tty));
}

// A standard input that fails to read (here a directory, as after
// "< /") is the end of the input, not the user's Ctrl-C.
TEST(PosixConsole, AReadErrorOfStandardInputIsNoInterrupt) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo terminal here";  // for the helper
  TempDir t;
  TtyResult r = run_on_tty({"echo"}, {}, t.path().string(), "C");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "0\n") << escape_bytes(r.out);
}

}  // namespace
}  // namespace dos
