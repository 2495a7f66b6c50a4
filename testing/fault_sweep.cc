#include "testing/fault_sweep.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <set>
#include <sstream>
#include <thread>

namespace testing_support {

Tree snapshot(const fs::path& dir) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& p = it->path();
    std::string rel = fs::relative(p, dir).generic_string();
    Entry e;
    if (it->is_symlink()) {
      e.kind = Entry::Kind::link;
      e.data = fs::read_symlink(p).string();
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      e.kind = Entry::Kind::dir;
    } else {
      e.kind = Entry::Kind::file;
      std::optional<std::string> data = read_file(p);
      if (!data) throw std::runtime_error("cannot read " + p.string());
      e.data = std::move(*data);
    }
    tree.emplace(std::move(rel), std::move(e));
  }
  return tree;
}

namespace {

const char* kind_name(Entry::Kind k) {
  switch (k) {
    case Entry::Kind::file:
      return "file";
    case Entry::Kind::dir:
      return "directory";
    case Entry::Kind::link:
      return "link";
  }
  return "?";
}

}  // namespace

::testing::AssertionResult same_tree(const Tree& expected, const Tree& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::ostringstream why;
  std::set<std::string> names;
  for (const auto& [name, e] : expected) names.insert(name);
  for (const auto& [name, e] : actual) names.insert(name);
  for (const std::string& name : names) {
    auto want = expected.find(name);
    auto got = actual.find(name);
    if (got == actual.end()) {
      why << "\n  missing: " << name;
    } else if (want == expected.end()) {
      why << "\n  left behind: " << name << " (" << kind_name(got->second.kind) << ", "
          << got->second.data.size() << " bytes)";
    } else if (!(want->second == got->second)) {
      why << "\n  changed: " << name;
      if (want->second.kind != got->second.kind) {
        why << " (a " << kind_name(want->second.kind) << " became a "
            << kind_name(got->second.kind) << ")";
      } else {
        why << ": " << bytes_equal(want->second.data, got->second.data).message();
      }
    }
  }
  return ::testing::AssertionFailure() << "the directory differs:" << why.str();
}

std::uint64_t largest_output(const Tree& before, const Tree& after) {
  std::uint64_t largest = 0;
  for (const auto& [name, e] : after) {
    if (e.kind != Entry::Kind::file) continue;
    auto was = before.find(name);
    if (was != before.end() && was->second == e) continue;
    largest = std::max<std::uint64_t>(largest, e.data.size());
  }
  return largest;
}

std::vector<std::uint64_t> write_limits(std::uint64_t size, const LimitPlan& plan) {
  std::set<std::uint64_t> limits;
  if (size <= plan.every_byte_max) {
    for (std::uint64_t n = 0; n <= size; ++n) limits.insert(n);
  } else {
    for (std::uint64_t n = 0; n <= plan.head && n <= size; ++n) limits.insert(n);
    for (std::uint64_t n = size > plan.tail ? size - plan.tail : 0; n <= size; ++n) limits.insert(n);
    for (std::uint64_t b : plan.boundaries) {
      for (std::uint64_t n = b > 3 ? b - 3 : 0; n <= b + 3; ++n) {
        if (n <= size) limits.insert(n);
      }
    }
    for (std::uint64_t i = 1; i <= plan.samples; ++i) limits.insert(size * i / (plan.samples + 1));
  }
  return {limits.begin(), limits.end()};
}

namespace {

// run_program's work for the sweep's many runs, but started with vfork:
// a test process under AddressSanitizer is large, and copying its page
// tables for every one of thousands of runs cost more than the runs
// themselves. The child only sets up its descriptors, directory, limit and
// signal before it runs the program, all of them calls that are safe there.
RunResult run_limited(const std::string& exe, const std::vector<std::string>& args,
                      const fs::path& cwd, const std::string& input, std::uint64_t limit) {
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
  const std::string dir = cwd.string();
  struct rlimit rl;
  rl.rlim_cur = rl.rlim_max = limit;

  pid_t pid = ::vfork();
  if (pid < 0) throw std::runtime_error("vfork failed");
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &rl);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  RunResult result;
  std::size_t written = 0;
  if (input.empty()) {
    ::close(in[1]);
    in[1] = -1;
  } else {
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        ssize_t put = ::write(in[1], input.data() + written, input.size() - written);
        if (put > 0) written += static_cast<std::size_t>(put);
        if (put < 0 || written == input.size()) {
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
      } else {
        (fds[i].fd == out[0] ? out_open : err_open) = false;
      }
    }
  }
  if (in[1] >= 0) ::close(in[1]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

Reference run_reference(const SweepJob& job) {
  TempDir dir;
  job.setup(dir.path());
  Reference ref;
  ref.before = snapshot(dir.path());
  ref.run = run_program(job.exe, job.args, dir.path(),
                        {.stdin_data = job.stdin_data, .file_size_limit = std::nullopt});
  ref.after = snapshot(dir.path());
  return ref;
}

std::size_t sweep_limits(const SweepJob& job, const std::vector<std::uint64_t>& limits,
                         const std::function<void(const LimitedRun&)>& check) {
  // Runs are independent processes in their own directories; a batch of
  // them runs at once, and the checks follow on this thread, in order. A
  // child that exits without reading its input must not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  const std::size_t workers =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  const std::size_t batch = workers * 8;
  for (std::size_t start = 0; start < limits.size(); start += batch) {
    const std::size_t end = std::min(limits.size(), start + batch);
    std::vector<LimitedRun> runs(end - start);
    std::vector<std::string> errors(end - start);
    std::atomic<std::size_t> next{start};
    auto work = [&] {
      for (std::size_t i = next++; i < end; i = next++) {
        LimitedRun& r = runs[i - start];
        r.limit = limits[i];
        try {
          TempDir dir;
          job.setup(dir.path());
          r.run = run_limited(job.exe, job.args, dir.path(), job.stdin_data, r.limit);
          r.after = snapshot(dir.path());
        } catch (const std::exception& e) {
          errors[i - start] = e.what();
        }
      }
    };
    std::vector<std::thread> pool;
    for (std::size_t w = 0; w < workers; ++w) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    for (std::size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE("file-size limit " + std::to_string(runs[i].limit));
      if (!errors[i].empty()) {
        ADD_FAILURE() << errors[i];
        continue;
      }
      check(runs[i]);
    }
  }
  return limits.size();
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace testing_support
