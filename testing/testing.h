// Shared helpers of the test suites: scratch directories, whole-file reads
// and writes, running a program as a user would, and byte comparisons that
// show CR, LF and Ctrl-Z where a plain diff would hide them.
#ifndef TESTING_TESTING_H_
#define TESTING_TESTING_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The path of a name given in UTF-8, as the programs take names on every
// host (the C++ library of MinGW reads a std::string otherwise).
fs::path utf8_path(std::string_view name);

void write_file(const fs::path& path, std::string_view contents);
// The bytes of the file, or nothing when it cannot be read.
std::optional<std::string> read_file(const fs::path& path);
// The names of the regular files, links and directories in dir, sorted.
std::vector<std::string> list_dir(const fs::path& dir);
// Removes path and everything under it, as far as it can, write protection
// notwithstanding; reports nothing.
void remove_tree(const fs::path& path);

struct RunOptions {
  std::string stdin_data;
  // When set, the program runs with this file-size limit in bytes and with
  // SIGXFSZ ignored, so that writes past it fail as on a full disk. Only
  // where file_size_limit_supported(); elsewhere run_program throws.
  std::optional<std::uint64_t> file_size_limit;
  // Standard streams the program starts without, as after the shell's
  // "<&-", ">&-" and "2>&-"; what it writes to them is lost.
  bool close_stdin = false;
  bool close_stdout = false;
  bool close_stderr = false;
  // Standard output or error into a pipe whose reader has already gone, as
  // in "program | true": every write to it fails, and raises SIGPIPE unless
  // the program ignores it. Taken over close_stdout and close_stderr.
  bool stdout_reader_gone = false;
  bool stderr_reader_gone = false;
  // The five above only where console_faults_supported(); elsewhere
  // run_program throws.

  // When set, the program runs with this address-space limit in bytes
  // (RLIMIT_AS), as under `ulimit -v`: a large allocation, a thread's
  // stack, fails. Only where resource_limits_supported().
  std::optional<std::uint64_t> address_space_limit = std::nullopt;
  // When set, the program runs as this user and group id, with no
  // supplementary groups (the test must be root; see
  // resource_limits_supported()), and with `process_limit` processes and
  // threads at most for that user (RLIMIT_NPROC, from which root itself is
  // exempt). An id that no other process has makes the program's own
  // threads the only ones counted.
  struct AsUser {
    unsigned id = 0;
    std::optional<std::uint64_t> process_limit;
  };
  std::optional<AsUser> as_user = std::nullopt;

  // A signal sent to the program once its standard output (or error) has
  // shown `after` for the `occurrence`-th time, as a user presses Ctrl-C
  // at a prompt or on seeing the second progress line. The input pipe
  // stays open until then, so a program that reads it waits there. POSIX
  // only (run_program throws elsewhere), like the signals themselves.
  //
  // With `after` empty, the signal goes once the program has run for
  // `after_ms` milliseconds, for a program that shows nothing while it
  // waits (on a FIFO that never delivers, say).
  struct SignalAt {
    int signal = 2;  // SIGINT
    std::string after;
    bool on_stderr = false;
    int occurrence = 1;
    int after_ms = 200;
  };
  std::optional<SignalAt> signal_at = std::nullopt;

  // Runs the program as the second user (its real and effective user and
  // group, no supplementary groups), as an ordinary user runs it. Only
  // where second_user_supported(); elsewhere run_program throws.
  bool as_second_user = false;

  // Standard output to this file (a device node of the test's own, such as
  // the full device), opened for writing, instead of the pipe that
  // RunResult::out collects. POSIX only; run_program throws elsewhere.
  std::optional<fs::path> stdout_to = std::nullopt;
};

// True where the tests can run a program as a second user, one who is not
// root and owns nothing of the machine's: on POSIX when the tests run as
// root (a user number that no account has, so nothing of the machine's
// belongs to it). A test starts with
//   if (!second_user_supported()) GTEST_SKIP() << "no second user here";
bool second_user_supported();
// Gives path, and everything under it, to the second user, so that the
// program run as it may write there as in a directory of its own.
void give_to_second_user(const fs::path& path);
// Calls f in a child process that runs as the second user, and gives what
// f returned (0 to 255), or -1 when the child could not become that user
// or did not end normally. Only where second_user_supported().
int in_child_as_second_user(const std::function<int()>& f);

// False on Windows, where a child cannot be started without its standard
// handles or with a pipe that has lost its reader: a test that needs them
// starts with
//   if (!console_faults_supported()) GTEST_SKIP() << "no closed console here";
bool console_faults_supported();

// False on Windows, which has no per-process limit on file sizes: a test
// that needs RunOptions::file_size_limit starts with
//   if (!file_size_limit_supported()) GTEST_SKIP() << "no file-size limit here";
bool file_size_limit_supported();

// False on Windows, which has neither limit: a test that needs
// RunOptions::address_space_limit or as_user starts with
//   if (!resource_limits_supported()) GTEST_SKIP() << "no resource limits here";
bool resource_limits_supported();

struct RunResult {
  int exit_status = -1;  // -1 when the program did not exit normally
  int signal = 0;        // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// Runs exe with args in the directory cwd, standard input from
// options.stdin_data, and waits for it.
RunResult run_program(const std::string& exe, const std::vector<std::string>& args,
                      const fs::path& cwd, const RunOptions& options = {});

// False on Windows: the C++ library of MinGW can neither make nor read
// symbolic links (fs::create_symlink fails with "Function not implemented"),
// and Wine has none. A test that makes links starts with
//   if (!symlinks_supported()) GTEST_SKIP() << "no symbolic links here";
bool symlinks_supported();

// A character device node of the test's own (mknod), such as 1 3 (the null
// device) or 1 7 (the full device), so that a fault in a program never
// touches the machine's own /dev; nothing where the system does not allow
// it (not root, a file system mounted nodev, Windows). A test starts with
//   auto dev = make_device(dir / "null", 1, 3);
//   if (!dev) GTEST_SKIP() << "no device nodes here";
std::optional<fs::path> make_device(const fs::path& path, unsigned major, unsigned minor);

// Sets or removes a variable of this process's environment. Windows has no
// setenv; there an empty value removes the variable.
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// A readable form of bytes: printable ASCII as itself, everything else as
// \xNN, with \r and \n spelled out and a line break after each \n.
std::string escape_bytes(std::string_view bytes);

// Equal bytes, or a failure that shows the first difference with its
// offset and an escaped window of both sides.
::testing::AssertionResult bytes_equal(std::string_view expected, std::string_view actual);

// Converts LF line ends to CR LF (what a DOS text write makes of text).
std::string dos_text(std::string_view unix_text);

// What a DOS text read and then a text write make of raw bytes, one byte
// at a time: every CR dropped, nothing from the first Ctrl-Z on, and each
// LF written as CR LF.
std::string dos_read_write(std::string_view raw);

}  // namespace testing_support

#endif  // TESTING_TESTING_H_
