// The POSIX side of the test helpers: running a program as a shell would,
// collecting what it writes to its two console streams; listing and
// removing directories; the environment.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "testing/testing.h"

namespace testing_support {

bool symlinks_supported() { return true; }

bool file_size_limit_supported() { return true; }
bool resource_limits_supported() { return true; }

bool console_faults_supported() { return true; }

namespace {
// No account has it, so no file outside the test's own is the second
// user's, and no group but its own.
constexpr uid_t kSecondUser = 61337;
}  // namespace

bool second_user_supported() { return ::geteuid() == 0; }

namespace {
// The system calls themselves, not the C library's, which would set the
// user of every thread of a parent whose memory a vfork child shares. The
// groups go first, while the process may still change them.
bool become_second_user() {
  return ::syscall(SYS_setgroups, 0, nullptr) == 0 &&
         ::syscall(SYS_setresgid, kSecondUser, kSecondUser, kSecondUser) == 0 &&
         ::syscall(SYS_setresuid, kSecondUser, kSecondUser, kSecondUser) == 0;
}
}  // namespace

int in_child_as_second_user(const std::function<int()>& f) {
  if (!second_user_supported()) throw std::runtime_error("no second user here");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) ::_exit(become_second_user() ? f() & 0xff : 254);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 254) return -1;
  return WEXITSTATUS(status);
}

void give_to_second_user(const fs::path& path) {
  if (!second_user_supported()) throw std::runtime_error("no second user here");
  auto give = [](const fs::path& p) {
    if (::lchown(p.c_str(), kSecondUser, kSecondUser) != 0) {
      throw std::runtime_error("cannot give " + p.string() + " to the second user");
    }
  };
  give(path);
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& e : fs::recursive_directory_iterator(path)) give(e.path());
}

std::vector<std::string> list_dir(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void remove_tree(const fs::path& path) {
  std::error_code ec;
  // Tests take write permission away at times; give it back so that all goes.
  for (auto it = fs::recursive_directory_iterator(path, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path, ec);
}

std::optional<fs::path> make_device(const fs::path& path, unsigned major, unsigned minor) {
  if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0) return std::nullopt;
  // Made, but a file system mounted nodev refuses to open it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  ::close(fd);
  return path;
}

void set_env(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unset_env(const std::string& name) { ::unsetenv(name.c_str()); }

namespace {

int occurrences(std::string_view text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

}  // namespace

RunResult run_program(const std::string& exe, const std::vector<std::string>& args,
                      const fs::path& cwd, const RunOptions& options) {
  // A child that exits without reading its input must not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv_store;
  argv_store.push_back(exe);
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string dir = cwd.string();

  // A pipe whose reader has gone must have no reader left anywhere, this
  // process included, before the program can write to it.
  if (options.stdout_reader_gone) {
    ::close(out[0]);
    out[0] = -1;
  }
  if (options.stderr_reader_gone) {
    ::close(err[0]);
    err[0] = -1;
  }

  if (options.as_second_user && !second_user_supported()) {
    throw std::runtime_error("no second user here");
  }

  const int stdout_fd = options.stdout_to ? ::open(options.stdout_to->c_str(),
                                                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)
                                          : -1;
  if (options.stdout_to && stdout_fd < 0) {
    throw std::runtime_error("cannot open " + options.stdout_to->string());
  }

  struct rlimit rl;
  if (options.file_size_limit) rl.rlim_cur = rl.rlim_max = *options.file_size_limit;
  struct rlimit as_rl;
  if (options.address_space_limit) as_rl.rlim_cur = as_rl.rlim_max = *options.address_space_limit;
  struct rlimit nproc_rl;
  if (options.as_user && options.as_user->process_limit) nproc_rl.rlim_cur = nproc_rl.rlim_max = *options.as_user->process_limit;

  // vfork: a test process under AddressSanitizer is large, and copying its
  // page tables for each of the thousands of runs of a full-disk sweep cost
  // more than the runs themselves. The child only sets up its descriptors,
  // directory, limit and signal before it runs the program, calls that are
  // safe there; everything they need is prepared above.
  pid_t pid = ::vfork();
  if (pid < 0) throw std::runtime_error("vfork failed");
  if (pid == 0) {
    // The pipes' own descriptors close at exec.
    if (options.close_stdin) {
      ::close(0);
    } else {
      ::dup2(in[0], 0);
    }
    if (options.close_stdout && !options.stdout_reader_gone) {
      ::close(1);
    } else if (stdout_fd >= 0) {
      ::dup2(stdout_fd, 1);
    } else {
      ::dup2(out[1], 1);
    }
    if (options.close_stderr && !options.stderr_reader_gone) {
      ::close(2);
    } else {
      ::dup2(err[1], 2);
    }
    // As an interactive shell starts it: this process ignores SIGPIPE, a
    // test run started in the background by a shell without job control
    // ignores SIGINT, and ignored signals would stay ignored through exec
    // (the programs leave them so, and a test's Ctrl-C would go unheard).
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    if (options.as_second_user && !become_second_user()) ::_exit(125);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (options.file_size_limit) {
      ::signal(SIGXFSZ, SIG_IGN);
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (options.as_user) {
      // The raw calls change this process alone: the C library's wrappers
      // would change every thread of the test, whose memory the child
      // shares until the exec.
      const long id = static_cast<long>(options.as_user->id);
      if (::syscall(SYS_setgroups, 0L, nullptr) != 0 || ::syscall(SYS_setresgid, id, id, id) != 0 ||
          ::syscall(SYS_setresuid, id, id, id) != 0) {
        ::_exit(125);
      }
      if (options.as_user->process_limit) ::setrlimit(RLIMIT_NPROC, &nproc_rl);
    }
    // Last, so that the calls above are not the ones that run short.
    if (options.address_space_limit) ::setrlimit(RLIMIT_AS, &as_rl);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (stdout_fd >= 0) {
    ::close(stdout_fd);
    if (out[0] >= 0) ::close(out[0]);
    out[0] = -1;
  }

  const auto started = std::chrono::steady_clock::now();
  RunResult result;
  std::size_t written = 0;
  const std::string& input = options.stdin_data;
  bool signal_due = options.signal_at.has_value();
  if (input.empty() && !signal_due) {
    ::close(in[1]);
    in[1] = -1;
  } else {
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  if (options.close_stdout && out[0] >= 0) {
    ::close(out[0]);
    out[0] = -1;
  }
  if (options.close_stderr && err[0] >= 0) {
    ::close(err[0]);
    err[0] = -1;
  }
  bool out_open = out[0] >= 0, err_open = err[0] >= 0;
  // The input is written in full even to a program that keeps no console.
  // An input held open for a signal to come is not waited on once given.
  auto input_left = [&] { return in[1] >= 0 && written < input.size(); };
  while (out_open || err_open || input_left()) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (input_left()) fds[n++] = {in[1], POLLOUT, 0};
    const bool timed = signal_due && options.signal_at->after.empty();
    int wait_ms = -1;
    if (timed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      started + std::chrono::milliseconds(options.signal_at->after_ms) -
                      std::chrono::steady_clock::now())
                      .count();
      wait_ms = static_cast<int>(std::max<long long>(0, left));
    }
    int ready = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0 && timed) {
      ::kill(pid, options.signal_at->signal);
      signal_due = false;
      if (in[1] >= 0) {
        ::close(in[1]);
        in[1] = -1;
      }
      continue;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        ssize_t put = ::write(in[1], input.data() + written, input.size() - written);
        if (put > 0) written += static_cast<std::size_t>(put);
        if (put < 0 || (written == input.size() && !signal_due)) {
          ::close(in[1]);
          in[1] = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      std::string& dest = fds[i].fd == out[0] ? result.out : result.err;
      if (got > 0) {
        dest.append(buf, static_cast<std::size_t>(got));
        const RunOptions::SignalAt* at = signal_due ? &*options.signal_at : nullptr;
        if (at && &dest == (at->on_stderr ? &result.err : &result.out) &&
            occurrences(dest, at->after) >= at->occurrence) {
          ::kill(pid, at->signal);
          signal_due = false;
          if (in[1] >= 0) {
            ::close(in[1]);
            in[1] = -1;
          }
        }
      } else {
        (fds[i].fd == out[0] ? out_open : err_open) = false;
      }
    }
  }
  if (in[1] >= 0) ::close(in[1]);
  if (out[0] >= 0) ::close(out[0]);
  if (err[0] >= 0) ::close(err[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

}  // namespace testing_support
