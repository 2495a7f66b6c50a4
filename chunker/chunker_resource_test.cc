// CHUNKER with too little memory or no threads to be had: the real program,
// run under an address-space limit and as a second user limited to one
// process. Each run ends with the pieces or the target right, or with "not
// enough memory", status 1 and nothing left behind; never with an abort.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif
#else
constexpr bool kAddressSanitized = false;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitized = true;
#else
constexpr bool kThreadSanitized = false;
#endif
#else
constexpr bool kThreadSanitized = false;
#endif
constexpr bool kSanitized = kAddressSanitized || kThreadSanitized;

std::string piece(const std::string& base, int k) {
  char number[16];
  std::snprintf(number, sizeof number, ".%03d", k);
  return base + number;
}

// About `bytes` of CR LF lines of differing lengths.
std::string text_of(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    text +=
        std::string(static_cast<std::size_t>(20 + (i * 37) % 70), static_cast<char>('a' + i % 26));
    text += "\r\n";
  }
  return text;
}

// The pieces of dir's BIG, joined; their count in *count.
std::string joined_pieces(const fs::path& dir, int* count) {
  std::string all;
  *count = 0;
  for (int k = 1; k <= 999; ++k) {
    std::optional<std::string> p = read_file(dir / piece("BIG", k));
    if (!p) break;
    all += *p;
    ++*count;
  }
  return all;
}

// A limit below what the system's loader needs to map the C++ library
// stops the run before the program's first instruction.
bool too_small_to_start(const RunResult& r) {
  return r.exit_status == 127 &&
         r.err.find("error while loading shared libraries") != std::string::npos;
}

// CHUNKER_THREADS for the runs of one test.
class Threads {
 public:
  explicit Threads(int n) { set_env("CHUNKER_THREADS", std::to_string(n)); }
  ~Threads() { unset_env("CHUNKER_THREADS"); }
};

TEST(ChunkerShortOfMemory, ASplitEndsWithItsPiecesOrItsMessage) {
  if (!resource_limits_supported()) GTEST_SKIP() << "no resource limits here";
  if (kSanitized) GTEST_SKIP() << "the sanitizers cannot start under an address-space limit";
  const std::string text = text_of(20'000'000);
  int succeeded = 0, refused = 0;
  // From too little to load the program's libraries' data up to more
  // than four threads' stacks: the runs between start no thread, or some.
  for (int threads : {2, 4}) {
    Threads t(threads);
    for (std::uint64_t kb : {6'000, 6'500, 7'000, 8'000, 10'000, 20'000, 40'000, 60'000, 90'000}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(kb) + " KB");
      TempDir dir;
      write_file(dir / "BIG.TXT", text);
      RunOptions options;
      options.address_space_limit = kb * 1024;
      RunResult r = run_program(CHUNKER_EXE, {"SPLIT", "BIG.TXT", "100"}, dir.path(), options);
      if (too_small_to_start(r)) continue;
      ASSERT_EQ(r.signal, 0) << r.err;
      EXPECT_EQ(r.err, "");
      int count = 0;
      const std::string joined = joined_pieces(dir.path(), &count);
      if (r.exit_status == 0) {
        ++succeeded;
        EXPECT_TRUE(r.out.ends_with("\nSPLIT operation successfully completed\n\n")) << r.out;
        EXPECT_EQ(count, 200);
        EXPECT_TRUE(bytes_equal(text, joined));
      } else {
        ++refused;
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_TRUE(r.out.ends_with("not enough memory\n")) << r.out;
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"BIG.TXT"});
      }
    }
  }
  // The lowest limits leave too little for the split's buffers; most leave
  // room for the split, if not for its threads.
  EXPECT_GT(refused, 0);
  EXPECT_GT(succeeded, refused);
}

TEST(ChunkerShortOfMemory, AMergeEndsWithItsTargetOrItsMessage) {
  if (!resource_limits_supported()) GTEST_SKIP() << "no resource limits here";
  if (kSanitized) GTEST_SKIP() << "the sanitizers cannot start under an address-space limit";
  const std::string text = text_of(5'000'000);
  TempDir pieces;
  write_file(pieces / "BIG.TXT", text);
  ASSERT_EQ(run_program(CHUNKER_EXE, {"SPLIT", "BIG.TXT", "100"}, pieces.path()).exit_status, 0);
  int succeeded = 0, refused = 0;
  for (std::uint64_t kb : {6'500, 7'000, 8'000, 9'000, 12'000, 20'000, 40'000}) {
    SCOPED_TRACE(std::to_string(kb) + " KB");
    TempDir dir;
    fs::copy(pieces.path(), dir.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    write_file(dir / "BIG.TXT", "the old target\r\n");
    const std::vector<std::string> before = list_dir(dir.path());
    RunOptions options;
    options.address_space_limit = kb * 1024;
    RunResult r = run_program(CHUNKER_EXE, {"MERGE", "BIG.TXT"}, dir.path(), options);
    if (too_small_to_start(r)) continue;
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // No temporary file beside the target, whichever way it ended.
    EXPECT_EQ(list_dir(dir.path()), before);
    if (r.exit_status == 0) {
      ++succeeded;
      EXPECT_TRUE(bytes_equal(text, *read_file(dir / "BIG.TXT")));
    } else {
      ++refused;
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_TRUE(r.out.ends_with("not enough memory\n")) << r.out;
      EXPECT_EQ(read_file(dir / "BIG.TXT"), "the old target\r\n");
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(succeeded, 0);
}

// A user id that no process of the machine has: the program's own threads
// are the only ones its process limit counts.
constexpr unsigned kSecondUser = 47213;

// What the second user may read and write.
void open_to_all(const fs::path& dir) {
  fs::permissions(dir, fs::perms::all);
  for (const auto& e : fs::directory_iterator(dir)) fs::permissions(e.path(), fs::perms::all);
}

// LeakSanitizer looks for leaks at the exit from a thread of its own, which
// a limit of one process refuses: the runs of a test go without it.
class NoLeakCheck {
 public:
  NoLeakCheck() {
    if (!kAddressSanitized) return;
    const char* old = std::getenv("ASAN_OPTIONS");
    old_ = old ? std::optional<std::string>(old) : std::nullopt;
    set_env("ASAN_OPTIONS", old_.value_or("") + ":detect_leaks=0");
  }
  ~NoLeakCheck() {
    if (!kAddressSanitized) return;
    if (old_) {
      set_env("ASAN_OPTIONS", *old_);
    } else {
      unset_env("ASAN_OPTIONS");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(ChunkerWithoutThreads, AProcessLimitGivesTheSameLinesAndBytes) {
  if (!resource_limits_supported()) GTEST_SKIP() << "no resource limits here";
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run the program as a second user";
  NoLeakCheck no_leak_check;
  const std::string text = text_of(3'000'000);
  // A split over nothing and over an earlier split's pieces, then a merge,
  // as the second user with room for no thread beside the main one, and as
  // that user unlimited.
  struct Runs {
    std::vector<RunResult> results;
    std::string pieces;  // those of the second split, joined
    std::string target;  // after the merge
  };
  auto runs = [&](std::optional<std::uint64_t> limit) {
    TempDir dir;
    write_file(dir / "BIG.TXT", text);
    open_to_all(dir.path());
    RunOptions options;
    options.as_user = RunOptions::AsUser{kSecondUser, limit};
    Runs r;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"SPLIT", "BIG.TXT", "40"}, {"SPLIT", "BIG.TXT", "30"}, {"MERGE", "BIG.TXT"}}) {
      r.results.push_back(run_program(CHUNKER_EXE, args, dir.path(), options));
    }
    int count = 0;
    r.pieces = joined_pieces(dir.path(), &count);
    r.target = read_file(dir / "BIG.TXT").value_or("");
    return r;
  };
  for (int threads : {1, 4, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Threads t(threads);
    const Runs free = runs(std::nullopt);
    const Runs limited = runs(1);
    ASSERT_EQ(free.results.size(), limited.results.size());
    for (std::size_t i = 0; i < free.results.size(); ++i) {
      SCOPED_TRACE("run " + std::to_string(i));
      const RunResult& a = free.results[i];
      const RunResult& b = limited.results[i];
      EXPECT_EQ(b.signal, 0) << b.err;
      EXPECT_EQ(b.exit_status, a.exit_status) << b.err;
      EXPECT_TRUE(bytes_equal(a.out, b.out));
      EXPECT_TRUE(bytes_equal(a.err, b.err));
    }
    EXPECT_EQ(free.results[2].exit_status, 0) << free.results[2].out;
    EXPECT_TRUE(bytes_equal(text, free.pieces));
    EXPECT_TRUE(bytes_equal(text, limited.pieces));
    EXPECT_TRUE(bytes_equal(text, limited.target));
  }
}

}  // namespace
