// A split or merge that cannot have all the threads it asks for, or runs
// out of memory on one of them: the same lines and bytes from whatever
// threads there are, or the exception on the run's own thread with no
// piece and no temporary file left behind; never a hang or an abort.
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>

#include "chunker/chunker_test_util.h"
#include "dos/mem_env.h"
#include "testing/testing.h"

namespace chunker {
namespace {

using testing_support::bytes_equal;

// The console lines of a run, and how many threads had been started when
// the first "creating" or "reading" line was written.
class WatchedConsole final : public dos::Console {
 public:
  explicit WatchedConsole(dos::MemEnv& env) : env_(env) {}
  void out(std::string_view text) override {
    const bool file_line = text.starts_with("creating ") || text.starts_with("reading ");
    if (started_at_first_line_ < 0 && file_line) started_at_first_line_ = env_.threads_started();
    out_ += text;
  }
  void err(std::string_view text) override { out(text); }
  bool read_line(std::string*) override { return false; }

  const std::string& text() const { return out_; }
  int started_at_first_line() const { return started_at_first_line_; }

 private:
  dos::MemEnv& env_;
  std::string out_;
  int started_at_first_line_ = -1;
};

struct Result {
  int status = 0;
  std::string out;
  std::map<std::string, std::string> files;
  int started = 0, refused = 0, started_at_first_line = 0;
};

// The arguments run after env holds the input (and, for a merge, its
// pieces); `allowed` threads are started at most (-1: every one).
Result run_with(const std::string& text, const std::vector<std::string>& args, int threads,
                int allowed, bool split_first) {
  dos::MemEnv env;
  env.put("M.DAT", text);
  if (split_first) {
    dos::StringConsole quiet;
    chunker::Run before{env, quiet, kMinBlockBytes, threads};
    EXPECT_EQ(run_chunker(before, {"split", "M.DAT", "2"}), 0) << quiet.out_text();
  }
  if (allowed >= 0) env.refuse_threads_after(allowed);
  const int started_before = env.threads_started();
  WatchedConsole console(env);
  chunker::Run run{env, console, kMinBlockBytes, threads};
  Result r;
  r.status = run_chunker(run, args);
  r.out = console.text();
  r.files = env.files();
  r.started = env.threads_started() - started_before;
  r.refused = env.threads_refused();
  r.started_at_first_line = console.started_at_first_line() - started_before;
  return r;
}

void expect_same(const Result& want, const Result& got) {
  EXPECT_EQ(want.status, got.status);
  EXPECT_TRUE(bytes_equal(want.out, got.out));
  ASSERT_EQ(want.files.size(), got.files.size());
  for (const auto& [name, data] : want.files) {
    auto it = got.files.find(name);
    ASSERT_NE(it, got.files.end()) << name;
    EXPECT_TRUE(bytes_equal(data, it->second)) << name;
  }
}

struct Case {
  const char* what;
  std::vector<std::string> args;
  int threads;
  bool split_first;  // over an earlier split's pieces, or a merge of them
};

const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {"split on 4 threads", {"split", "M.DAT", "3"}, 4, false},
      {"split on 2 threads", {"split", "M.DAT", "3"}, 2, false},
      {"split in one pass", {"split", "M.DAT", "3"}, 1, false},
      {"split over old pieces", {"split", "M.DAT", "3"}, 4, true},
      {"merge", {"merge", "M.DAT"}, 4, true},
  };
  return c;
}

TEST(ChunkerThreads, AnyThreadThatCannotStartLeavesTheSameLinesAndBytes) {
  const std::string text = mixed_lines(120'000, 7);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const Result free = run_with(text, c.args, c.threads, -1, c.split_first);
    ASSERT_EQ(free.status, 0) << free.out;
    // None at all; then each count up to one short of what the run starts:
    // some write-behinds, some pool threads, some read-ahead threads.
    for (int allowed = 0; allowed < free.started; ++allowed) {
      SCOPED_TRACE(std::to_string(allowed) + " of " + std::to_string(free.started) + " threads");
      const Result limited = run_with(text, c.args, c.threads, allowed, c.split_first);
      EXPECT_GT(limited.refused, 0);
      EXPECT_EQ(limited.started, allowed);
      expect_same(free, limited);
    }
  }
}

TEST(ChunkerThreads, EveryThreadStartsBeforeTheFirstLine) {
  const std::string text = mixed_lines(120'000, 8);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    for (int allowed : {-1, 0, 3}) {
      const Result r = run_with(text, c.args, c.threads, allowed, c.split_first);
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.started_at_first_line, r.started) << "allowed " << allowed;
    }
  }
}

TEST(ChunkerThreads, NoMemoryOnAnyThreadIsThrownOnTheRunsOwnAndLeavesNothing) {
  const std::string text = mixed_lines(120'000, 9);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // The input's reads for a split (by the read-ahead, the pool's threads
    // or the one pass), a piece's for a merge; at the start, inside and at
    // the end.
    const std::string victim = c.args[0] == "merge" ? piece_name("M", 2) : "M.DAT";
    for (std::int64_t at :
         {std::int64_t{0}, std::int64_t{5'000}, std::int64_t{60'000}, std::int64_t{119'000}}) {
      SCOPED_TRACE("at " + std::to_string(at));
      dos::MemEnv env;
      env.put("M.DAT", text);
      if (c.split_first) {
        dos::StringConsole quiet;
        chunker::Run before{env, quiet, kMinBlockBytes, c.threads};
        ASSERT_EQ(run_chunker(before, {"split", "M.DAT", "2"}), 0);
      }
      if (c.args[0] == "merge") env.put("M.DAT", "the old target\r\n");
      const auto files_before = env.files();
      if (at >= static_cast<std::int64_t>(env.get(victim)->size())) continue;
      env.exhaust_memory_at(victim, at);
      dos::StringConsole console;
      chunker::Run run{env, console, kMinBlockBytes, c.threads};
      EXPECT_THROW(run_chunker(run, c.args), std::bad_alloc) << console.out_text();
      if (c.split_first && c.args[0] == "split") {
        // The old pieces that were written over are gone with the new
        // ones; nothing else is there.
        for (const auto& [name, data] : env.files()) {
          auto it = files_before.find(name);
          ASSERT_NE(it, files_before.end()) << name;
          EXPECT_EQ(it->second, data) << name;
        }
      } else {
        EXPECT_EQ(env.files(), files_before);
      }
    }
  }
}

}  // namespace
}  // namespace chunker
