#include <gtest/gtest.h>

#include <random>

#include "chunker/chunker_test_util.h"
#include "testing/testing.h"

namespace chunker {
namespace {

using testing_support::bytes_equal;

constexpr char kDone[] = "\nMERGE operation successfully completed\n";

TEST(Merge, ReadsPiecesUpToTheFirstMissingOne) {
  dos::MemEnv env;
  env.put("MAMMOTH.001", "one\r\n");
  env.put("MAMMOTH.002", "");
  env.put("MAMMOTH.003", "thr");  // a line cut by a split goes on in the next
  env.put("MAMMOTH.1000", "no piece number");
  EXPECT_EQ(run_in(env, {"MERGE", "MAMMOTH.TXT"}),
            "\nreading MAMMOTH.001...\nreading MAMMOTH.002...\nreading MAMMOTH.003...\n" +
                std::string(kDone) + "\n");
  EXPECT_EQ(*env.get("MAMMOTH.TXT"), "one\r\nthr");
}

// A piece beyond a missing one means the set is not whole: nothing is
// created and an existing target keeps its bytes.
TEST(Merge, GapInThePiecesIsRefused) {
  struct Case {
    std::vector<int> pieces;
    const char* out;
  } cases[] = {
      {{1, 2, 3, 5}, "ERROR: 'M.004' is missing, but 'M.005' exists\n"},
      {{1, 3, 4, 7}, "ERROR: 'M.002' is missing, but 'M.003' exists\n"},
      {{1, 2, 999}, "ERROR: 'M.003' is missing, but 'M.999' exists\n"},
  };
  for (const auto& c : cases) {
    for (bool target : {false, true}) {
      dos::MemEnv env;
      for (int k : c.pieces) env.put(piece_name("M", k), "piece\r\n");
      if (target) env.put("M.TXT", "precious");
      EXPECT_EQ(run_in(env, {"merge", "M.TXT"}), "\n" + std::string(c.out) + "\n");
      EXPECT_EQ(env.get("M.TXT"), target ? std::optional<std::string>("precious") : std::nullopt);
      EXPECT_EQ(env.files().size(), c.pieces.size() + target);
    }
  }
}

// Text after a piece's Ctrl-Z is named once the piece is read; the merge
// goes on. A Ctrl-Z that is the last byte is the usual end of a DOS file.
TEST(Merge, BytesAfterACtrlZAreReported) {
  dos::MemEnv env;
  env.put("M.001", "one\r\n\x1A" + std::string("left\r\n"));
  env.put("M.002", "two\r\n\x1A");
  // Past the stream's first block, so the count goes on into the file.
  env.put("M.003", "three\x1A" + std::string(3 * 1024 * 1024 + 5, 'x'));
  env.put("M.004", "\x1A\x1A");
  EXPECT_EQ(run_in(env, {"merge", "M.TXT"}),
            "\nreading M.001...\n"
            "WARNING: 6 bytes after the Ctrl-Z that ends 'M.001' are not in 'M.TXT'\n"
            "reading M.002...\n"
            "reading M.003...\n"
            "WARNING: 3145733 bytes after the Ctrl-Z that ends 'M.003' are not in 'M.TXT'\n"
            "reading M.004...\n"
            "WARNING: 1 bytes after the Ctrl-Z that ends 'M.004' are not in 'M.TXT'\n" +
                std::string(kDone) + "\n");
  EXPECT_EQ(*env.get("M.TXT"), "one\r\ntwo\r\nthree");
}

TEST(Merge, MissingFirstPieceLeavesTheTargetAlone) {
  dos::MemEnv env;
  env.put("MAMMOTH.DAT", "precious");
  EXPECT_EQ(run_in(env, {"merge", "MAMMOTH.DAT"}), "\nERROR: could not open 'MAMMOTH.001'\n");
  EXPECT_EQ(*env.get("MAMMOTH.DAT"), "precious");
}

// A piece that is there is never left out: an entry of a piece's name
// that cannot be opened (here a directory) stops the merge before the
// target is touched, where the gap rule is checked. The lowest number that
// is either such an entry or a gap decides the message; only a number with
// no entry at all is missing.
TEST(Merge, PieceThatIsThereButCannotBeOpened) {
  struct Case {
    std::vector<int> files, dirs;
    const char* out;
  } cases[] = {
      {{1}, {2}, "ERROR: could not open 'M.002'\n"},
      {{1, 2}, {3}, "ERROR: could not open 'M.003'\n"},
      {{1, 3}, {2}, "ERROR: could not open 'M.002'\n"},
      {{1, 4}, {2}, "ERROR: could not open 'M.002'\n"},
      {{1, 2, 3}, {999}, "ERROR: 'M.004' is missing, but 'M.999' exists\n\n"},
      {{1}, {3}, "ERROR: 'M.002' is missing, but 'M.003' exists\n\n"},
      {{1, 2}, {4, 5}, "ERROR: 'M.003' is missing, but 'M.004' exists\n\n"},
      {{1, 2, 5}, {3}, "ERROR: could not open 'M.003'\n"},
      {{2}, {1}, "ERROR: could not open 'M.001'\n"},
  };
  for (const auto& c : cases) {
    for (bool listed : {false, true}) {
      dos::MemEnv env;
      env.set_listing(listed);
      for (int k : c.files) env.put(piece_name("M", k), "piece\r\n");
      for (int k : c.dirs) env.add_directory(piece_name("M", k));
      env.put("M.TXT", "precious");
      EXPECT_EQ(run_in(env, {"merge", "M.TXT"}), "\n" + std::string(c.out)) << c.out;
      EXPECT_EQ(env.get("M.TXT"), "precious");
      EXPECT_EQ(env.files().size(), c.files.size() + 1);
    }
  }
}

// A CR that no LF follows is not in the target: each piece tells how
// many of its own, after its Ctrl-Z warning; a CR that ends a piece counts
// even where the next piece begins with a LF, since each is read alone.
TEST(Merge, CrsWithoutALfAreReported) {
  dos::MemEnv env;
  env.put("M.001", "a\rb\r");
  env.put("M.002", "\nc\r\r\n");
  env.put("M.003", "d\r\n\x1A\r\r");
  env.put("M.004", "e\r\x1A" + std::string("\r"));
  EXPECT_EQ(run_in(env, {"merge", "M.TXT"}),
            "\nreading M.001...\n"
            "WARNING: 2 CR bytes without a LF after them in 'M.001' are not in 'M.TXT'\n"
            "reading M.002...\n"
            "WARNING: 1 CR bytes without a LF after them in 'M.002' are not in 'M.TXT'\n"
            "reading M.003...\n"
            "WARNING: 2 bytes after the Ctrl-Z that ends 'M.003' are not in 'M.TXT'\n"
            "reading M.004...\n"
            "WARNING: 1 bytes after the Ctrl-Z that ends 'M.004' are not in 'M.TXT'\n"
            "WARNING: 1 CR bytes without a LF after them in 'M.004' are not in 'M.TXT'\n" +
                std::string(kDone) + "\n");
  EXPECT_EQ(*env.get("M.TXT"), "ab\r\nc\r\nd\r\ne");
}

// Pieces that record another file's name do not replace an existing file
// of another name; they merge into a new file, or into the file they
// record, typed in any case, as do pieces without a record. The refusal
// comes before the look at the other pieces.
TEST(Merge, PiecesOfAnotherFileDoNotReplaceAFile) {
  const char kRefused[] =
      "\nERROR: 'REPORT20.001' holds a piece of 'REPORT2026.TXT', not of 'REPORT2027.TXT'\n\n";
  struct Case {
    const char* record;  // nullptr: none
    const char* target;
    bool target_exists;
    bool gap;
    const char* out;  // nullptr: merged
  } cases[] = {
      {"REPORT2026.TXT", "REPORT2027.TXT", true, false, kRefused},
      {"REPORT2026.TXT", "REPORT2027.TXT", true, true, kRefused},
      {"REPORT2026.TXT", "REPORT2027.TXT", false, false, nullptr},
      {"REPORT2026.TXT", "report2026.txt", true, false, nullptr},
      {"REPORT2026.TXT", "sub\\REPORT2026.TXT", true, false, nullptr},
      {nullptr, "REPORT2027.TXT", true, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + std::string(c.target_exists ? " exists" : ""));
    dos::MemEnv env;
    env.add_directory("sub");
    // The record is the name without its directory.
    const std::string dir = c.target[0] == 's' ? "sub/" : "";
    env.put(dir + "REPORT20.001", "one\r\n");
    env.put(dir + "REPORT20.002", "two\r\n");
    if (c.gap) env.put(dir + "REPORT20.004", "four\r\n");
    if (c.record) env.set_source_record(dir + "REPORT20.001", c.record);
    const std::string target_file = dir + std::string(c.target).substr(dir.size());
    if (c.target_exists) env.put(target_file, "precious");
    const std::string out = run_in(env, {"merge", c.target});
    if (c.out) {
      EXPECT_EQ(out, c.out);
      EXPECT_EQ(env.get(target_file), "precious");
    } else {
      EXPECT_TRUE(out.ends_with(kDone + std::string("\n"))) << out;
      EXPECT_EQ(*env.get(env.resolve(target_file)), "one\r\ntwo\r\n");
    }
  }
}

// A target that can be no file (no name, a directory, a name that ends in
// a separator) is refused before any piece is looked at, even where piece
// 001 is missing, and nothing is made.
TEST(Merge, ATargetThatCanBeNoFileIsRefusedFirst) {
  for (const char* target : {"", "sub", "SUB", "sub/", "sub\\", "M.TXT/", "new\\"}) {
    dos::MemEnv env;
    env.add_directory("sub");
    env.put(".001", "a piece of nothing\r\n");
    env.put("sub.001", "a piece of sub\r\n");
    env.put("sub/.001", "a piece in sub\r\n");
    const std::map<std::string, std::string> before = env.files();
    EXPECT_EQ(run_in(env, {"merge", target}),
              "\nERROR: could not open '" + std::string(target) + "' for write\n\n");
    EXPECT_EQ(env.files(), before);
  }
}

TEST(Merge, Failures) {
  {
    dos::MemEnv env;
    env.put("M.001", "x\r\n");
    env.add_directory("M.DAT");
    EXPECT_EQ(run_in(env, {"merge", "M.DAT"}), "\nERROR: could not open 'M.DAT' for write\n\n");
  }
  {
    // A target the user may not write is one that cannot be opened for
    // writing, as on DOS, and no piece is read for it.
    dos::MemEnv env;
    env.put("M.001", "x\r\n");
    env.put("M.DAT", "precious");
    env.set_read_only("M.DAT", true);
    EXPECT_EQ(run_in(env, {"merge", "M.DAT"}), "\nERROR: could not open 'M.DAT' for write\n\n");
    EXPECT_EQ(env.get("M.DAT"), "precious");
    EXPECT_EQ(env.files().size(), 2u);
  }
  {
    dos::MemEnv env;
    env.put("M.001", dos_lines(100000, 10));
    env.set_space(5000);
    EXPECT_EQ(run_in(env, {"merge", "M.DAT"}),
              "\nreading M.001...\nERROR: could not write to 'M.DAT'\n");
  }
  {
    dos::MemEnv env;
    env.put("M.001", "x\r\n");
    env.fail_closes(true);
    EXPECT_EQ(run_in(env, {"merge", "M.DAT"}),
              "\nreading M.001...\nERROR: could not write to 'M.DAT'\n");
  }
  {
    dos::MemEnv env;
    env.put("M.001", "x\r\n");
    env.put("M.002", dos_lines(100, 10));
    env.fail_reads("M.002", 300);
    EXPECT_EQ(run_in(env, {"merge", "M.DAT"}),
              "\nreading M.001...\nreading M.002...\nERROR: could not read 'M.002'\n");
  }
  {
    // The bytes after a Ctrl-Z are read only to be counted, and a read of
    // them that fails is as much a failure as one of the text: the count
    // the warning would give is not known.
    for (std::int64_t at : {std::int64_t{10}, std::int64_t{2} << 20}) {
      SCOPED_TRACE(at);
      dos::MemEnv env;
      env.put("M.001", "x\r\n");
      env.put("M.002", "two\r\n\x1A" + std::string(3u << 20, 'z'));
      env.fail_reads("M.002", at);
      EXPECT_EQ(run_in(env, {"merge", "M.DAT"}),
                "\nreading M.001...\nreading M.002...\nERROR: could not read 'M.002'\n");
      EXPECT_FALSE(env.get("M.DAT"));
    }
  }
  {
    dos::MemEnv env;
    env.put("M.001", "x\r\n");
    EXPECT_EQ(run_in(env, {"merge", "M.001"}),
              "\nERROR: 'M.001' has the name of one of its own pieces\n\n");
    EXPECT_EQ(env.files().size(), 1u);
  }
}

// A piece of bare LFs doubles in the merge, as every LF gains its CR: the
// target's buffer must take twice what each step of the copy reads, at any
// fill the piece before left it at. With the smallest blocks a step is
// bounded by the block rather than by the read, and a step too long for
// its block would write past it into the next one.
TEST(Merge, PiecesDenseInBareLineFeeds) {
  std::string short_lines;
  while (short_lines.size() < (600u << 10)) short_lines += "a\n\n";
  const std::vector<std::string> sets[] = {
      {std::string(600u << 10, '\n')},
      {short_lines},
      {"odd", std::string(3u << 19, '\n'), short_lines},
  };
  for (std::size_t block : {std::size_t{1024 * 1024}, kMinBlockBytes}) {
    for (const auto& pieces : sets) {
      dos::MemEnv env;
      std::string want;
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        env.put(piece_name("LF", static_cast<int>(k) + 1), pieces[k]);
        want += testing_support::dos_text(pieces[k]);
      }
      std::string out = run_in(env, {"merge", "LF.TXT"}, block);
      EXPECT_TRUE(out.ends_with(std::string(kDone) + "\n")) << out;
      EXPECT_TRUE(bytes_equal(want, *env.get("LF.TXT")))
          << pieces.size() << " pieces, blocks of " << block;
    }
  }
}

// The user stops a merge over an existing target before each of its
// writes in turn (the write still goes ahead). Every stopped run ends with
// its interrupted message, and leaves the old target byte for byte and no
// temporary file; only a run not stopped replaces the target.
TEST(Merge, StoppedBeforeEveryWriteLeavesTheOldTarget) {
  auto setup = [](dos::MemEnv& env) {
    env.put("M.001", dos_lines(900, 7));
    env.put("M.002", "");
    env.put("M.003", std::string(5000, '\n'));
    env.put("M.004", "last line without a newline");
    env.put("M.TXT", "an earlier M.TXT\r\n");
  };
  dos::MemEnv whole;
  setup(whole);
  const std::string done = run_in(whole, {"merge", "M.TXT"}, kMinBlockBytes);
  ASSERT_TRUE(done.ends_with(std::string(kDone) + "\n")) << done;
  EXPECT_EQ(whole.most_locks_held(), 1);
  const std::int64_t writes = whole.writes();
  ASSERT_GT(writes, 5);
  for (std::int64_t n = 0; n <= writes + 1; ++n) {
    SCOPED_TRACE(n);
    dos::MemEnv env;
    setup(env);
    const auto before = env.files();
    if (n == 0) {
      env.interrupt();
    } else {
      env.interrupt_at_write(n);
    }
    std::string out = run_in(env, {"merge", "M.TXT"}, kMinBlockBytes);
    if (n > writes) {
      EXPECT_EQ(out, done);
      EXPECT_EQ(env.files(), whole.files());
      continue;
    }
    ASSERT_TRUE(out.ends_with("\nMERGE operation interrupted\n")) << out;
    EXPECT_TRUE(done.starts_with(out.substr(0, out.size() - 29))) << out;
    EXPECT_EQ(env.files(), before);
  }
}

// Random text: lines of 0 to 3000 characters of any byte but CR, LF and
// Ctrl-Z (NULs included), ended by CR LF or, when dos is false, LF alone.
std::string random_text(std::mt19937& rng, bool dos) {
  std::string text;
  std::size_t target = std::uniform_int_distribution<std::size_t>(1500, 30000)(rng);
  while (text.size() < target) {
    std::size_t len = rng() % 8 == 0 ? rng() % 3000 : rng() % 90;
    for (std::size_t i = 0; i < len; ++i) {
      char c;
      do c = static_cast<char>(rng());
      while (c == '\r' || c == '\n' || c == 0x1A);
      text += c;
    }
    text += dos ? "\r\n" : "\n";
  }
  return text;
}

TEST(SplitMerge, RoundTripGivesTheDosTextBack) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 300; ++round) {
    bool dos = round % 3 != 0;
    std::string text = random_text(rng, dos);
    int size = 1 + static_cast<int>(rng() % 3);
    dos::MemEnv env;
    env.put("IN.TXT", text);
    std::string out = run_in(env, {"split", "IN.TXT", std::to_string(size)});
    if (out.find("smaller than requested") != std::string::npos) continue;
    ASSERT_NE(out.find("SPLIT operation successfully completed"), std::string::npos) << out;
    ASSERT_NE(run_in(env, {"merge", "IN.OUT"}).find(kDone), std::string::npos);
    std::string want = dos ? text : testing_support::dos_text(text);
    ASSERT_TRUE(bytes_equal(want, *env.get("IN.OUT"))) << "round " << round;
  }
}

}  // namespace
}  // namespace chunker
