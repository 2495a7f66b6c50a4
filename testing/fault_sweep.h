// A full disk at every write, without mocks: a program is run in a fresh
// directory once as it is, and then again with the file-size limit
// (RLIMIT_FSIZE, SIGXFSZ ignored) at each of many byte counts from 0 up to
// the size of its largest output, so that every write it makes fails in
// turn, as it would on a disk that fills up there. The caller checks each
// limited run against the complete one: the program's own message, its exit
// status, and what is left in the directory.
#ifndef TESTING_FAULT_SWEEP_H_
#define TESTING_FAULT_SWEEP_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace testing_support {

// One entry of a directory tree: a regular file with its bytes, a directory,
// or a symbolic link with its target.
struct Entry {
  enum class Kind { file, dir, link };
  Kind kind = Kind::file;
  std::string data;
  bool operator==(const Entry&) const = default;
};

// Everything under dir, by path relative to it; links are not followed.
using Tree = std::map<std::string, Entry>;
Tree snapshot(const fs::path& dir);

// Equal trees, or a failure that names every entry added, removed or
// changed (with the first difference of a changed file).
::testing::AssertionResult same_tree(const Tree& expected, const Tree& actual);

// The size of the largest regular file that is new or changed in `after`.
std::uint64_t largest_output(const Tree& before, const Tree& after);

// The limits to try for an output of `size` bytes. Every byte count from 0
// to size when size is at most every_byte_max; otherwise every byte count up
// to head, the last `tail` ones before size, a few on each side of every
// boundary given (the streams' block size, say), and `samples` more spread
// evenly between. Size itself, at which the whole output just fits, is
// always included.
struct LimitPlan {
  std::uint64_t every_byte_max = 20000;
  std::uint64_t head = 4096;
  std::uint64_t tail = 256;
  std::uint64_t samples = 600;
  std::vector<std::uint64_t> boundaries;
};
std::vector<std::uint64_t> write_limits(std::uint64_t size, const LimitPlan& plan = {});

struct SweepJob {
  std::string exe;
  std::vector<std::string> args;
  std::string stdin_data;
  // Lays out the inputs in the fresh directory of each run.
  std::function<void(const fs::path& dir)> setup;
};

// The run without a limit, and the directory before and after it.
struct Reference {
  RunResult run;
  Tree before;
  Tree after;
};
Reference run_reference(const SweepJob& job);

// One run under a limit, with what it left.
struct LimitedRun {
  std::uint64_t limit = 0;
  RunResult run;
  Tree after;
};

// Runs the program once under each limit, each time in a fresh directory
// made by job.setup, several at a time, and hands every run to check (on
// the calling thread, in the order of the limits). Returns how many runs
// were made.
std::size_t sweep_limits(const SweepJob& job, const std::vector<std::uint64_t>& limits,
                         const std::function<void(const LimitedRun&)>& check);

// Plain prefix and suffix tests, for console texts.
bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

}  // namespace testing_support

#endif  // TESTING_FAULT_SWEEP_H_
