// CHUNKER on a disk that fills up at every byte count of its output: the
// real program, run with a file-size limit from 0 up to the size of its
// largest piece or of its merge target, and through a full device of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>

#include "testing/fault_sweep.h"
#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::string piece(const std::string& base, int k) {
  char number[16];
  std::snprintf(number, sizeof number, ".%03d", k);
  return base + number;
}

// Text with short and long lines (one past the 1022-character chunk), CR LF
// and LF-only line ends, and a last line without a newline.
std::string mixed_text(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += std::string(static_cast<std::size_t>((i * 37) % 90), static_cast<char>('a' + i % 26));
    text += i % 3 ? "\r\n" : "\n";
    if (i == lines / 2) text += std::string(2500, 'L') + "\r\n";
  }
  return text + "no newline at the end";
}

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

// At every limit below the largest piece, the split stops at the first
// piece that does not fit, with S7 naming it and without S8, and takes away
// every piece it created or wrote over, the failed one included: the input
// and the stale pieces above them stay as they were. At and above it, the
// run is the complete one.
std::size_t sweep_split(const std::string& text, const std::string& count, int stale,
                        const LimitPlan& plan) {
  SweepJob job;
  job.exe = CHUNKER_EXE;
  job.args = {"split", "M.DAT", count};
  job.setup = [&](const fs::path& dir) {
    write_file(dir / "M.DAT", text);
    for (int k = 1; k <= stale; ++k) write_file(dir / piece("M", k), "stale piece\r\n");
  };
  Reference ref = run_reference(job);
  EXPECT_TRUE(ends_with(ref.run.out, "\nSPLIT operation successfully completed\n\n"))
      << ref.run.out;
  std::vector<std::string> pieces;
  for (int k = 1; ref.after.count(piece("M", k)); ++k) pieces.push_back(piece("M", k));
  EXPECT_GE(pieces.size(), 2u);
  if (stale > 0) {
    EXPECT_LT(pieces.size(), static_cast<std::size_t>(stale)) << "no stale piece to remove";
  }

  return sweep_limits(job, write_limits(largest_output(ref.before, ref.after), plan),
                      [&](const LimitedRun& r) {
                        EXPECT_EQ(r.run.err, "");
                        std::size_t k = 0;
                        while (k < pieces.size() && ref.after.at(pieces[k]).data.size() <= r.limit)
                          ++k;
                        EXPECT_EQ(r.run.exit_status, k == pieces.size() ? 0 : 1);
                        if (k == pieces.size()) {
                          EXPECT_EQ(r.run.out, ref.run.out);
                          EXPECT_TRUE(same_tree(ref.after, r.after));
                          return;
                        }
                        std::string out = "\n";
                        for (std::size_t i = 0; i <= k; ++i)
                          out += "creating " + pieces[i] + "...\n";
                        out += "ERROR: could not write to '" + pieces[k] + "'\n";
                        EXPECT_EQ(r.run.out, out);

                        Tree want = ref.before;
                        for (std::size_t i = 0; i <= k; ++i) want.erase(pieces[i]);
                        EXPECT_TRUE(same_tree(want, r.after));
                      });
}

TEST(ChunkerFullDisk, SplitAtEveryByteOfEveryPiece) {
  // Twelve stale pieces: the new split writes fewer, so a success removes
  // the rest, and a failure must leave those above its own alone.
  std::size_t tried = sweep_split(mixed_text(120), "1", 12, {});
  RecordProperty("limits", static_cast<int>(tried));
  // Pieces of at least 1000 bytes, every byte count of them tried.
  EXPECT_GT(tried, 1000u);
}

TEST(ChunkerFullDisk, SplitOfPiecesLargerThanTheStreamBlock) {
  // Pieces of 1,050,000 bytes: the first fills the 1 MiB write buffer once
  // before it ends.
  LimitPlan plan;
  plan.head = 1024;
  plan.samples = 300;
  plan.boundaries = {1 << 18, 1 << 19, 1 << 20};
  std::size_t tried = sweep_split(big_text(1250000), "1050", 0, plan);
  RecordProperty("limits", static_cast<int>(tried));
}

// A merge that fails reads the pieces up to the one being copied, says M4
// and not M5; the pieces and the existing target stay byte for byte as
// they were, and no temporary file is left.
std::size_t sweep_merge(const std::vector<std::string>& parts, const LimitPlan& plan) {
  SweepJob job;
  job.exe = CHUNKER_EXE;
  job.args = {"merge", "M.TXT"};
  job.setup = [&](const fs::path& dir) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      write_file(dir / piece("M", static_cast<int>(i) + 1), parts[i]);
    }
    write_file(dir / "M.TXT", "an earlier M.TXT\r\n");
  };
  Reference ref = run_reference(job);
  EXPECT_TRUE(ends_with(ref.run.out, "\nMERGE operation successfully completed\n\n"))
      << ref.run.out;
  const std::string& full = ref.after.at("M.TXT").data;

  return sweep_limits(job, write_limits(full.size(), plan), [&](const LimitedRun& r) {
    EXPECT_EQ(r.run.exit_status, r.limit >= full.size() ? 0 : 1);
    EXPECT_EQ(r.run.err, "");
    if (r.limit >= full.size()) {
      EXPECT_EQ(r.run.out, ref.run.out);
      EXPECT_TRUE(same_tree(ref.after, r.after));
      return;
    }
    // The lines of the complete run up to some point after "reading" for
    // piece 001 (the reading and warning lines of the pieces copied so far),
    // then M4 and the newline.
    const std::string m4 = "ERROR: could not write to 'M.TXT'\n";
    const std::string& out = r.run.out;
    ASSERT_TRUE(ends_with(out, m4)) << out;
    std::string head = out.substr(0, out.size() - m4.size());
    EXPECT_TRUE(starts_with(ref.run.out, head) && ends_with(head, "\n")) << out;
    EXPECT_TRUE(starts_with(head, "\nreading M.001...\n")) << out;
    EXPECT_EQ(head.find("MERGE operation"), std::string::npos) << out;

    EXPECT_TRUE(same_tree(ref.before, r.after));
  });
}

TEST(ChunkerFullDisk, MergeAtEveryByteOfTheTarget) {
  // LF-only lines grow to CR LF, a line cut by a split goes on in the next
  // piece, an empty piece and a Ctrl-Z that ends a piece's text.
  std::vector<std::string> parts = {mixed_text(40), "the rest of a cut line\r\n", "",
                                    mixed_text(30) + "\x1A" + "after the end of text",
                                    std::string(1500, 'z')};
  std::size_t tried = sweep_merge(parts, {});
  RecordProperty("limits", static_cast<int>(tried));
  EXPECT_GT(tried, 4000u);  // the merged text is longer than that
}

TEST(ChunkerFullDisk, MergeOfATargetLargerThanTheStreamBlock) {
  LimitPlan plan;
  plan.head = 1024;
  plan.samples = 300;
  plan.boundaries = {1 << 18, 1 << 19, 1 << 20};
  std::size_t tried = sweep_merge({big_text(700000), big_text(600000)}, plan);
  RecordProperty("limits", static_cast<int>(tried));
}

// Outputs opened directly: a piece or the merge target that is a full
// device (a node of the test's own, never the system's: a fault here must
// not replace a device of the machine), where every write fails at once.
TEST(ChunkerFullDisk, FullDevice) {
  const std::string text = mixed_text(120);
  {
    // The second piece: the first is written whole before the failure, and
    // taken away after it; the device stays a device.
    TempDir dir;
    write_file(dir / "M.DAT", text);
    if (::mknod((dir / "M.002").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
      GTEST_SKIP() << "no device nodes here";
    }
    RunResult r = run_program(CHUNKER_EXE, {"split", "M.DAT", "1"}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "\ncreating M.001...\ncreating M.002...\nERROR: could not write to 'M.002'\n");
    EXPECT_TRUE(bytes_equal(text, *read_file(dir / "M.DAT")));
    EXPECT_TRUE(fs::is_character_file(dir / "M.002"));
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"M.002", "M.DAT"}));
  }
  {
    TempDir dir;
    write_file(dir / "M.001", "first\r\n");
    write_file(dir / "M.002", "second\n");
    ASSERT_EQ(::mknod((dir / "M.TXT").c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
    RunResult r = run_program(CHUNKER_EXE, {"merge", "M.TXT"}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "\nreading M.001...\nreading M.002...\nERROR: could not write to 'M.TXT'\n");
    EXPECT_EQ(*read_file(dir / "M.001"), "first\r\n");
    EXPECT_EQ(*read_file(dir / "M.002"), "second\n");
    EXPECT_TRUE(fs::is_character_file(dir / "M.TXT"));
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"M.001", "M.002", "M.TXT"}));
  }
}

}  // namespace
