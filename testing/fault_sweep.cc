/*
 * Runs a program under a series of file-size limits and compares directories as in-memory trees.
 * run_reference gives the trees before and after an unlimited run; largest_output reduces them to
 * a byte count, and write_limits turns that into the limits that sweep_limits takes. Worker
 * threads make the limited runs, but gtest failures and the check callback stay on the calling
 * thread.
 */
#include "testing/fault_sweep.h"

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
    // Tested before is_directory, which follows links: a link to a directory would otherwise be
    // recorded as a directory.
    if (it->is_symlink()) {
      e.kind = Entry::Kind::link;
      e.data = fs::read_symlink(p).string();
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      e.kind = Entry::Kind::dir;
    } else {
      e.kind = Entry::Kind::file;
      std::optional<std::string> data = read_file(p);
      // Within sweep_limits this throw is caught and becomes a test failure for that one limit.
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
  // The union of both key sets reports each name once, in sorted order.
  std::set<std::string> names;
  for (const auto& [name, e] : expected) names.insert(name);
  for (const auto& [name, e] : actual) names.insert(name);
  for (const std::string& name : names) {
    auto want = expected.find(name);
    auto got = actual.find(name);
    // Every name comes from at least one tree, so past the first two branches both iterators can
    // be dereferenced.
    if (got == actual.end()) {
      why << "\n  missing: " << name;
    } else if (want == expected.end()) {
      why << "\n  left behind: " << name << " (" << kind_name(got->second.kind) << ", "
          << got->second.data.size() << " bytes)";
    } else if (!(want->second == got->second)) {
      why << "\n  changed: " << name;
      if (want->second.kind != got->second.kind) {
        why << " (a " << kind_name(want->second.kind) << " became a " << kind_name(got->second.kind)
            << ")";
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
    // A file rewritten with the same bytes counts as unchanged. With nothing new or changed the
    // result is 0.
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
    // For size 30000 and tail 256 this adds 29744 to 30000. The test keeps the unsigned
    // subtraction from wrapping when tail exceeds size.
    for (std::uint64_t n = size > plan.tail ? size - plan.tail : 0; n <= size; ++n)
      limits.insert(n);
    for (std::uint64_t b : plan.boundaries) {
      // A boundary of 4096 gives 4093 to 4099; one of 3 or less starts at 0 instead of wrapping.
      for (std::uint64_t n = b > 3 ? b - 3 : 0; n <= b + 3; ++n) {
        if (n <= size) limits.insert(n);
      }
    }
    // Multiplying before dividing keeps the spacing even: size 30000 with 600 samples gives 49
    // first and 29950 last. Values already present merge in the set.
    for (std::uint64_t i = 1; i <= plan.samples; ++i) limits.insert(size * i / (plan.samples + 1));
  }
  return {limits.begin(), limits.end()};
}

Reference run_reference(const SweepJob& job) {
  TempDir dir;
  job.setup(dir.path());
  Reference ref;
  // Taken after setup, so the inputs belong to the before tree and don't count as output unless
  // the program changes them.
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
  // hardware_concurrency may return 0, hence the lower bound of 1. With 8 workers a batch is 64
  // runs, which bounds how many result trees are held at once.
  const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  const std::size_t batch = workers * 8;
  for (std::size_t start = 0; start < limits.size(); start += batch) {
    const std::size_t end = std::min(limits.size(), start + batch);
    // Sized up front so that each worker writes only to the slots of the indexes it claimed,
    // without a lock.
    std::vector<LimitedRun> runs(end - start);
    std::vector<std::string> errors(end - start);
    std::atomic<std::size_t> next{start};
    auto work = [&] {
      // The atomic increment hands each index to one worker; a worker that draws end or beyond
      // stops.
      for (std::size_t i = next++; i < end; i = next++) {
        LimitedRun& r = runs[i - start];
        r.limit = limits[i];
        try {
          TempDir dir;
          // Called from several workers at once, so setup must tolerate concurrent calls on
          // different directories.
          job.setup(dir.path());
          r.run = run_program(job.exe, job.args, dir.path(),
                              {.stdin_data = job.stdin_data, .file_size_limit = r.limit});
          r.after = snapshot(dir.path());
        } catch (const std::exception& e) {
          // An exception leaving a thread function would terminate the whole test process, so its
          // text is kept for the calling thread.
          errors[i - start] = e.what();
        }
      }
    };
    std::vector<std::thread> pool;
    for (std::size_t w = 0; w < workers; ++w) pool.emplace_back(work);
    // The joins must come before runs and errors are read.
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
  // The size test comes first because the subtraction would wrap for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace testing_support
