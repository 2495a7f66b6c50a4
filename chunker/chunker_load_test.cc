// The real CHUNKER over a large text on every number of threads, over an
// earlier split's pieces, merging, and stopped by a signal at moments drawn
// at random. Besides the files, a run must write nothing to standard error:
// in the ThreadSanitizer build that is where a data race would be told.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::string piece(int k) {
  char number[16];
  std::snprintf(number, sizeof number, "BIG.%03d", k);
  return number;
}

// About `bytes` of lines of every length, a third of them ended by LF
// alone, and every so often one longer than a chunk, which a piece may cut.
std::string large_text(std::size_t bytes) {
  std::mt19937 rng(28);
  std::string text;
  while (text.size() < bytes) {
    std::size_t len = rng() % 50 == 0 ? 1000 + rng() % 3000 : rng() % 120;
    text += std::string(len, static_cast<char>('a' + rng() % 26));
    text += rng() % 3 == 0 ? "\n" : "\r\n";
  }
  return text;
}

const std::string& text() {
  static const std::string t = large_text(20'000'000);
  return t;
}
const std::string& dos_form() {
  static const std::string t = dos_read_write(text());
  return t;
}

std::string joined_pieces(const fs::path& dir) {
  std::string all;
  for (int k = 1; k <= 999; ++k) {
    std::optional<std::string> p = read_file(dir / piece(k));
    if (!p) break;
    all += *p;
  }
  return all;
}

class Threads {
 public:
  explicit Threads(int n) { set_env("CHUNKER_THREADS", std::to_string(n)); }
  ~Threads() { unset_env("CHUNKER_THREADS"); }
};

TEST(ChunkerUnderLoad, EveryThreadCountSplitsAndMergesTheLargeText) {
  for (int threads : {1, 2, 4, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Threads t(threads);
    TempDir dir;
    write_file(dir / "BIG.TXT", text());
    RunResult split = run_program(CHUNKER_EXE, {"SPLIT", "BIG.TXT", "100"}, dir.path());
    EXPECT_EQ(split.exit_status, 0) << split.out;
    EXPECT_EQ(split.err, "");
    EXPECT_TRUE(bytes_equal(dos_form(), joined_pieces(dir.path())));
    // Over its own pieces, in smaller ones: the pieces are taken one after
    // another.
    RunResult again = run_program(CHUNKER_EXE, {"SPLIT", "BIG.TXT", "90"}, dir.path());
    EXPECT_EQ(again.exit_status, 0) << again.out;
    EXPECT_EQ(again.err, "");
    EXPECT_TRUE(bytes_equal(dos_form(), joined_pieces(dir.path())));
    write_file(dir / "BIG.TXT", "the old target\r\n");
    RunResult merge = run_program(CHUNKER_EXE, {"MERGE", "BIG.TXT"}, dir.path());
    EXPECT_EQ(merge.exit_status, 0) << merge.out;
    EXPECT_EQ(merge.err, "");
    EXPECT_TRUE(bytes_equal(dos_form(), read_file(dir / "BIG.TXT").value_or("")));
  }
}

TEST(ChunkerUnderLoad, SignalsAtRandomMomentsLeaveNothingOfTheRun) {
  // The old set the splits over old pieces start from, and the merges
  // merge: 200 pieces of 100,000 bytes.
  TempDir old;
  write_file(old / "BIG.TXT", text());
  ASSERT_EQ(run_program(CHUNKER_EXE, {"SPLIT", "BIG.TXT", "100"}, old.path()).exit_status, 0);
  const std::vector<std::string> old_names = list_dir(old.path());

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  int stopped = 0;
  for (int round = 0; round < 12; ++round) {
    const int kind = round % 3;  // a split, a split over old pieces, a merge
    const int threads = 1 << (rng() % 4);
    const int sig = rng() % 2 ? SIGINT : SIGTERM;
    const int at = 1 + static_cast<int>(rng() % 200);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(threads) +
                 " threads, signal " + std::to_string(sig) + " at line " + std::to_string(at));
    Threads t(threads);
    TempDir dir;
    if (kind == 0) {
      write_file(dir / "BIG.TXT", text());
    } else {
      fs::copy(old.path(), dir.path(),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      if (kind == 2) write_file(dir / "BIG.TXT", "the old target\r\n");
    }
    RunOptions options;
    options.signal_at = RunOptions::SignalAt{.signal = sig,
                                             .after = kind == 2 ? "reading " : "creating ",
                                             .on_stderr = false,
                                             .occurrence = at};
    const std::vector<std::string> args =
        kind == 2 ? std::vector<std::string>{"MERGE", "BIG.TXT"}
                  : std::vector<std::string>{"SPLIT", "BIG.TXT", kind == 1 ? "90" : "100"};
    RunResult r = run_program(CHUNKER_EXE, args, dir.path(), options);
    EXPECT_EQ(r.err, "");
    if (r.exit_status == 0) continue;  // done before the signal came
    ++stopped;
    EXPECT_EQ(r.signal, sig) << r.out;
    EXPECT_TRUE(r.out.ends_with(" operation interrupted\n")) << r.out;
    if (kind == 0) {
      EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"BIG.TXT"});
    } else if (kind == 1) {
      // The pieces this run wrote are gone; an old one it had not reached
      // is there as it was.
      for (const std::string& name : list_dir(dir.path())) {
        EXPECT_TRUE(bytes_equal(*read_file(old / name), *read_file(dir / name))) << name;
      }
    } else {
      EXPECT_EQ(list_dir(dir.path()), old_names);
      EXPECT_EQ(read_file(dir / "BIG.TXT"), "the old target\r\n");
    }
  }
  // Most signals come while the run is at work.
  EXPECT_GT(stopped, 6);
}

}  // namespace
