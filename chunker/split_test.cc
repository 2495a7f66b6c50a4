#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "chunker/chunker_test_util.h"
#include "dos/stream.h"
#include "testing/testing.h"

namespace chunker {
namespace {

using testing_support::bytes_equal;

constexpr char kDone[] = "\nSPLIT operation successfully completed\n";

std::string creating(std::initializer_list<const char*> names) {
  std::string s;
  for (const char* n : names) s += std::string("creating ") + n + "...\n";
  return s;
}

TEST(Split, PiecesCloseAtTheFirstChunkThatReachesTheSize) {
  struct Case {
    int lines, width;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {450, 3, {1000, 1000, 250}},
      // The input ends right after a full piece: the next is still made, empty.
      {400, 3, {1000, 1000, 0}},
      // After 142 lines of 7 bytes the count is 994, so a piece takes 143.
      {300, 5, {1001, 1001, 98}},
  };
  for (const auto& c : cases) {
    dos::MemEnv env;
    env.put("MAMMOTH.DAT", dos_lines(c.lines, c.width));
    std::string out = run_in(env, {"split", "MAMMOTH.DAT", "1"});
    EXPECT_EQ(out, "\n" + creating({"MAMMOTH.001", "MAMMOTH.002", "MAMMOTH.003"}) + kDone + "\n");
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      auto piece = env.get(piece_name("MAMMOTH", static_cast<int>(i) + 1));
      ASSERT_TRUE(piece);
      EXPECT_EQ(piece->size(), c.sizes[i]) << c.lines << " lines, piece " << i + 1;
    }
    EXPECT_FALSE(env.get("MAMMOTH.004"));
  }
}

TEST(Split, SizeChecksComeBeforeAnyPiece) {
  struct Case {
    std::size_t bytes;
    const char* size;
    std::string out;
  } cases[] = {
      {1000, "1", "ERROR: file is smaller than requested split size\n"},
      {0, "1", "ERROR: file is smaller than requested split size\n"},
      {981000, "1", "ERROR: too many split files would result\n"},
      {66000, "66", "ERROR: file is smaller than requested split size\n"},
      {1000, "0", "ERROR: invalid split size '0'\n"},
      {5000, "-1", "ERROR: invalid split size '-1'\n"},
      {5000, "", "ERROR: invalid split size ''\n"},
      {5000, "many", "ERROR: invalid split size 'many'\n"},
      {5000, "32768", "ERROR: invalid split size '32768'\n"},
      {5000, "65536", "ERROR: invalid split size '65536'\n"},
      {5000, "99999999999999999999999", "ERROR: invalid split size '99999999999999999999999'\n"},
      {5000, "32767", "ERROR: file is smaller than requested split size\n"},
      // Anything but white space after the digits makes the text no size.
      {5000, "1k", "ERROR: invalid split size '1k'\n"},
      {5000, "100k", "ERROR: invalid split size '100k'\n"},
      {5000, "1.5", "ERROR: invalid split size '1.5'\n"},
      {5000, "1e2", "ERROR: invalid split size '1e2'\n"},
      {5000, "500M", "ERROR: invalid split size '500M'\n"},
      {5000, "1 2", "ERROR: invalid split size '1 2'\n"},
  };
  for (const auto& c : cases) {
    dos::MemEnv env;
    env.put("F.TXT", std::string(c.bytes, 'a'));
    EXPECT_EQ(run_in(env, {"split", "F.TXT", c.size}), "\n" + c.out + "\n") << c.bytes << c.size;
    EXPECT_EQ(env.files().size(), 1u);
  }
}

TEST(Split, SizeTextIsReadLikeANumber) {
  for (const char* size : {"1", " \t+1", "001", "1 ", "1\t\n"}) {
    dos::MemEnv env;
    env.put("F.TXT", dos_lines(300, 3));
    EXPECT_EQ(run_in(env, {"SPLIT", "F.TXT", size}),
              "\n" + creating({"F.001", "F.002"}) + kDone + "\n")
        << size;
  }
}

TEST(Split, LargestFileThatPasses) {
  dos::MemEnv env;
  // 980,999 bytes: 979 lines of 1001 bytes and one of 1020, a piece each,
  // and the empty piece after the last full one.
  std::string text = dos_lines(979, 999) + std::string(1018, 'y') + "\r\n";
  ASSERT_EQ(text.size(), 980999u);
  env.put("BIG", text);
  std::string out = run_in(env, {"split", "BIG", "1"});
  EXPECT_NE(out.find("creating BIG.981...\n"), std::string::npos);
  EXPECT_NE(out.find(kDone), std::string::npos);
}

TEST(Split, LongLineIsCarriedOverPieces) {
  dos::MemEnv env;
  std::string line(3000, 'L');
  env.put("LONG.TXT", line + "\r\n" + dos_lines(10, 3));
  run_in(env, {"split", "LONG.TXT", "1"});
  EXPECT_EQ(*env.get("LONG.001"), std::string(1022, 'L'));
  EXPECT_EQ(*env.get("LONG.002"), std::string(1022, 'L'));
  // The rest of the line counts 958, so nine more lines of 5 fill the piece.
  EXPECT_EQ(*env.get("LONG.003"), std::string(956, 'L') + "\r\n" + dos_lines(9, 3));
  EXPECT_EQ(*env.get("LONG.004"), dos_lines(1, 3));
  EXPECT_EQ(run_in(env, {"merge", "LONG.OUT"}).find("ERROR"), std::string::npos);
  EXPECT_TRUE(bytes_equal(*env.get("LONG.TXT"), *env.get("LONG.OUT")));
}

TEST(Split, TextIsTranslatedAndNulsCarried) {
  dos::MemEnv env;
  std::string line = std::string("nul\0here", 8);
  std::string text;
  for (int i = 0; i < 200; ++i) text += line + "\n";
  env.put("T", text + "tail\x1A" + "after the end");
  run_in(env, {"split", "T", "1"});
  std::string joined;
  for (int k = 1; env.get(piece_name("T", k)); ++k) joined += *env.get(piece_name("T", k));
  EXPECT_TRUE(bytes_equal(testing_support::dos_text(text) + "tail", joined));
}

TEST(Split, OwnPieceNameIsRefused) {
  dos::MemEnv env;
  env.put("MAMMOTH.005", dos_lines(450, 3));
  EXPECT_EQ(run_in(env, {"split", "mammoth.005", "1"}),
            "\nERROR: 'mammoth.005' has the name of one of its own pieces\n\n");
  EXPECT_EQ(env.files().size(), 1u);
  EXPECT_EQ(*env.get("MAMMOTH.005"), dos_lines(450, 3));
}

// Found alike by probing every number and, where the directory can be
// listed, by looking only at the names it holds. Whatever has a piece's
// name goes, an empty directory too: a merge would stop at it.
TEST(Split, StalePiecesOfAnEarlierSplitAreRemoved) {
  for (bool listed : {false, true}) {
    dos::MemEnv env;
    env.set_listing(listed);
    env.put("M.DAT", dos_lines(450, 3));
    for (const char* stale : {"M.003", "M.004", "M.005", "M.007", "m.999"}) {
      env.put(stale, "stale\r\n");
    }
    env.add_directory("M.006");
    EXPECT_EQ(run_in(env, {"split", "M.DAT", "1"}),
              "\n" + creating({"M.001", "M.002", "M.003"}) +
                  "removing M.004...\nremoving M.005...\nremoving M.006...\nremoving M.007...\n"
                  "removing M.999...\n" +
                  kDone + "\n")
        << (listed ? "listed" : "probed");
    EXPECT_EQ(env.get("M.003")->size(), 250u);
    EXPECT_EQ(env.files().size(), 4u);
    EXPECT_FALSE(env.exists("M.006"));
  }
}

// A stale entry that will not go (here a directory that holds a file) ends
// the split after its "removing" line: the new pieces are whole and stay,
// the entries after it are neither removed nor named, and a merge of the
// set refuses it rather than take the entry in.
TEST(Split, StaleEntryThatCannotBeRemovedEndsTheSplit) {
  struct Case {
    int stuck;  // the directory that holds a file
    std::string out;
  } cases[] = {
      {4, "removing M.004...\nERROR: could not remove 'M.004'\n"},
      {6,
       "removing M.004...\nremoving M.005...\nremoving M.006...\n"
       "ERROR: could not remove 'M.006'\n"},
  };
  for (const auto& c : cases) {
    for (bool listed : {false, true}) {
      SCOPED_TRACE(std::to_string(c.stuck) + (listed ? " listed" : " probed"));
      dos::MemEnv env;
      env.set_listing(listed);
      env.put("M.DAT", dos_lines(450, 3));
      for (int k = 4; k <= 8; ++k) env.put(piece_name("M", k), "stale\r\n");
      const std::string stuck = piece_name("M", c.stuck);
      env.remove_file(stuck);
      env.add_directory(stuck);
      env.put(stuck + "/NOTES", "a user's");
      EXPECT_EQ(run_in(env, {"split", "M.DAT", "1"}),
                "\n" + creating({"M.001", "M.002", "M.003"}) + c.out + "\n");
      EXPECT_EQ(*env.get("M.001"), dos_lines(200, 3));
      EXPECT_EQ(*env.get("M.003"), dos_lines(50, 3));
      for (int k = 4; k < c.stuck; ++k) EXPECT_FALSE(env.exists(piece_name("M", k))) << k;
      EXPECT_TRUE(env.is_directory(stuck));
      for (int k = c.stuck + 1; k <= 8; ++k) EXPECT_EQ(env.get(piece_name("M", k)), "stale\r\n");
      EXPECT_NE(run_in(env, {"merge", "M.NEW"}).find("ERROR"), std::string::npos);
      EXPECT_FALSE(env.exists("M.NEW"));
    }
  }
}

// Pieces in a directory are looked for in that directory, not in the
// current one.
TEST(Split, StalePiecesInADirectoryAreRemoved) {
  for (bool listed : {false, true}) {
    dos::MemEnv env;
    env.set_listing(listed);
    env.add_directory("D");
    env.put("D/M.DAT", dos_lines(300, 3));
    env.put("D/M.007", "stale\r\n");
    env.put("M.008", "another directory's\r\n");
    EXPECT_EQ(run_in(env, {"split", "D\\M.DAT", "1"}),
              "\n" + creating({"D\\M.001", "D\\M.002"}) + "removing D\\M.007...\n" + kDone + "\n")
        << (listed ? "listed" : "probed");
    EXPECT_FALSE(env.get("D/M.007").has_value());
    EXPECT_TRUE(env.get("M.008").has_value());
  }
}

// Text after the Ctrl-Z that ends the input does not reach the pieces;
// the user is told how much, after the pieces and before any removal. A
// Ctrl-Z that is the last byte is the usual end of a DOS file.
TEST(Split, BytesAfterTheCtrlZAreReported) {
  struct Case {
    std::string tail;
    const char* warning;
  } cases[] = {
      {"\x1A", ""},
      {"\x1A\r\n", "WARNING: 2 bytes after the Ctrl-Z that ends 'M.DAT' are not in the pieces\n"},
      {"\x1A\x1A", "WARNING: 1 bytes after the Ctrl-Z that ends 'M.DAT' are not in the pieces\n"},
      {"\x1A" + std::string(2500000, 'x'),
       "WARNING: 2500000 bytes after the Ctrl-Z that ends 'M.DAT' are not in the pieces\n"},
  };
  for (const auto& c : cases) {
    dos::MemEnv env;
    env.put("M.DAT", dos_lines(1350, 3) + c.tail);
    env.put("M.004", "stale\r\n");
    EXPECT_EQ(run_in(env, {"split", "M.DAT", "3"}), "\n" + creating({"M.001", "M.002", "M.003"}) +
                                                        c.warning + "removing M.004...\n" + kDone +
                                                        "\n");
    EXPECT_EQ(*env.get("M.003"), dos_lines(150, 3));
  }
}

// A CR that no LF follows is dropped by the text-mode read, and with it
// the line end of a text whose lines end so: the user is told how many,
// after the Ctrl-Z warning and before any removal. A CR before the Ctrl-Z
// or at the very end counts; bytes after the Ctrl-Z are the Ctrl-Z's.
TEST(Split, CrsWithoutALfAreReported) {
  const std::string lines = dos_lines(1350, 3);
  struct Case {
    std::string text;
    std::string warnings;
  } cases[] = {
      {lines, ""},
      {lines + "a\r\r\nb\r",
       "WARNING: 2 CR bytes without a LF after them in 'M.DAT' are not in the pieces\n"},
      {"x\r" + lines + "end\r\x1A\r\r",
       "WARNING: 2 bytes after the Ctrl-Z that ends 'M.DAT' are not in the pieces\n"
       "WARNING: 2 CR bytes without a LF after them in 'M.DAT' are not in the pieces\n"},
  };
  for (const auto& c : cases) {
    for (int threads : {1, 4}) {
      dos::MemEnv env;
      env.put("M.DAT", c.text);
      env.put("M.004", "stale\r\n");
      EXPECT_EQ(run_in(env, {"split", "M.DAT", "3"}, 1 << 20, threads),
                "\n" + creating({"M.001", "M.002", "M.003"}) + c.warnings + "removing M.004...\n" +
                    kDone + "\n")
          << threads << " threads";
    }
  }
  // Lines that end in a CR alone come back as one line, and the count is
  // that of the line ends lost, across the blocks of the input.
  std::string mac;
  for (int i = 0; i < 3000; ++i) mac += std::string(55, 'a' + i % 26) + "\r";
  for (int threads : {1, 4}) {
    dos::MemEnv env;
    env.put("MAC.TXT", mac);
    const std::string out = run_in(env, {"split", "MAC.TXT", "100"}, kMinBlockBytes, threads);
    EXPECT_EQ(out, "\n" + creating({"MAC.001", "MAC.002"}) +
                       "WARNING: 3000 CR bytes without a LF after them in 'MAC.TXT' are not in the "
                       "pieces\n" +
                       kDone + "\n");
  }
}

// Every piece records the name of the file it was split from, as typed
// but for its directory; pieces that record another file's name are not
// written over, and nothing is touched then. Names are alike without
// regard to the case of their letters; pieces without a record, as on a
// file system that keeps none, are written over as before.
TEST(Split, PiecesRecordTheirSourceAndThoseOfAnotherFileStay) {
  const std::string text26 = dos_lines(2500, 6), text27 = dos_lines(2400, 7);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    dos::MemEnv env;
    env.add_directory("D");
    env.put("D/REPORT2026.TXT", text26);
    env.put("D/REPORT2027.TXT", text27);
    EXPECT_TRUE(run_in(env, {"split", "D/REPORT2026.TXT", "4"}, 1 << 20, threads)
                    .ends_with(kDone + std::string("\n")));
    int pieces = 0;
    for (int k = 1; env.get(piece_name("D/REPORT20", k)); ++k) {
      EXPECT_EQ(env.source_record(piece_name("D/REPORT20", k)), "REPORT2026.TXT") << k;
      ++pieces;
    }
    EXPECT_EQ(pieces, 6);  // the last one empty
    const std::map<std::string, std::string> before = env.files();
    EXPECT_EQ(run_in(env, {"split", "D/REPORT2027.TXT", "4"}, 1 << 20, threads),
              "\nERROR: 'D/REPORT20.001' holds a piece of 'REPORT2026.TXT'\n\n");
    EXPECT_EQ(env.files(), before);
    // The same file, typed in other letters, splits over its own pieces.
    EXPECT_TRUE(run_in(env, {"split", "d/report2026.txt", "3"}, 1 << 20, threads)
                    .ends_with(kDone + std::string("\n")));
    EXPECT_EQ(env.source_record("D/REPORT20.001"), "report2026.txt");
    EXPECT_EQ(env.source_record("D/REPORT20.006"), "report2026.txt");
  }
  dos::MemEnv none;
  none.keep_no_records();
  none.put("REPORT2026.TXT", text26);
  none.put("REPORT2027.TXT", text27);
  run_in(none, {"split", "REPORT2026.TXT", "4"});
  EXPECT_EQ(none.source_record("REPORT20.001"), std::nullopt);
  EXPECT_TRUE(run_in(none, {"split", "REPORT2027.TXT", "4"}).ends_with(kDone + std::string("\n")));
  run_in(none, {"merge", "REPORT20.NEW"});
  EXPECT_TRUE(bytes_equal(text27, *none.get("REPORT20.NEW")));
}

// Piece 001 commits the split: the old one goes before anything is
// written and the new one takes its place last, so that a kill at any
// moment (here: the files as they are just before each change the split
// makes) leaves either the old set untouched, or no piece 001, which a
// merge refuses, or the whole new set. Never a mix of the two.
TEST(Split, AKillAtAnyMomentLeavesTheOldSetOrNoFirstPiece) {
  const std::string old_text = dos_lines(700, 8), new_short = dos_lines(450, 3),
                    new_long = dos_lines(1100, 5);
  auto merged = [](dos::MemEnv& env) {
    const std::string out = run_in(env, {"merge", "M.NEW"});
    if (out == "\nERROR: could not open 'M.001'\n") return std::string("(no piece 001)");
    EXPECT_TRUE(out.ends_with("\nMERGE operation successfully completed\n\n")) << out;
    return env.get("M.NEW").value_or("(none)");
  };
  for (const std::string* new_text : {&new_short, &new_long}) {
    for (int threads : {1, 4}) {
      int changes = 0, none = 0, old_seen = 0, new_seen = 0;
      for (int n = 1;; ++n) {
        dos::MemEnv env;
        env.put("M.DAT", old_text);
        run_in(env, {"split", "M.DAT", "1"});
        env.put("M.DAT", *new_text);
        env.kill_before_change(env.changes() + n);
        run_in(env, {"split", "M.DAT", "1"}, kMinBlockBytes, threads);
        std::unique_ptr<dos::MemEnv> killed = env.killed();
        if (!killed) break;
        ++changes;
        const std::string got = merged(*killed);
        if (got == "(no piece 001)") {
          ++none;
        } else if (got == old_text) {
          ++old_seen;
        } else {
          ASSERT_TRUE(bytes_equal(*new_text, got)) << "killed before change " << n;
          ++new_seen;
        }
      }
      SCOPED_TRACE(std::to_string(threads) + " threads");
      EXPECT_GT(changes, 10);
      EXPECT_GE(old_seen, 1);
      EXPECT_GT(none, changes / 2);
      // The last change is the rename itself: after it no kill is asked for.
      EXPECT_EQ(new_seen, 0);
    }
  }
}

// An old piece 001 that the user may not write, or that cannot be
// removed, refuses the split before anything is touched; an old piece
// further on that the user may not write fails the split when it is
// reached, as one that cannot be opened, and the split takes away what it
// wrote.
TEST(Split, OldPiecesTheUserMayNotWrite) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    for (const char* refused : {"M.001", "M.002"}) {
      dos::MemEnv env;
      env.put("M.DAT", dos_lines(450, 3));
      for (int k = 1; k <= 4; ++k) env.put(piece_name("M", k), "old " + std::to_string(k));
      env.set_read_only(refused, true);
      const std::map<std::string, std::string> before = env.files();
      const std::string out = run_in(env, {"split", "M.DAT", "1"}, 1 << 20, threads);
      if (std::string(refused) == "M.001") {
        EXPECT_EQ(out, "\nERROR: could not open 'M.001' for write\n\n");
        EXPECT_EQ(env.files(), before);
      } else {
        EXPECT_EQ(out, "\ncreating M.001...\nERROR: could not open 'M.002' for write\n\n");
        std::map<std::string, std::string> left = before;
        left.erase("M.001");
        EXPECT_EQ(env.files(), left);
      }
    }
  }
}

TEST(Split, InputLeftOverAfterPiece999) {
  dos::MemEnv env;
  // Lines ending in LF alone are counted a byte more than they take in the
  // input, so this file passes the size check and still needs 1308 pieces.
  std::string text;
  while (text.size() + 3 <= 980999) text += "ab\n";
  env.put("LF.TXT", text);
  std::string out = run_in(env, {"split", "LF.TXT", "1"});
  EXPECT_NE(out.find("creating LF.999...\n"), std::string::npos);
  EXPECT_TRUE(out.ends_with("creating LF.999...\nERROR: too many split files would result\n\n"))
      << out.substr(out.size() - 200);
  // 999 pieces that hold only the start of the text are no set to keep.
  EXPECT_EQ(env.files().size(), 1u);
  EXPECT_EQ(*env.get("LF.TXT"), text);
}

// After 999 full pieces only text is left over: CR bytes that a DOS read
// drops are none, whatever else may be said of them, and the set of 999
// pieces is whole. Lines of LF alone keep the file within the size check.
TEST(Split, NothingButCrAfterPiece999IsNoTextLeftOver) {
  std::string full, piece;
  for (int i = 0; i < 999 * 100; ++i) full += "12345678\n";  // 100 lines fill a piece of 1000
  for (int i = 0; i < 100; ++i) piece += "12345678\r\n";
  for (const char* tail : {"\r", "\r\r\r", "\r\x1A"}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing_support::escape_bytes(tail) + ", " + std::to_string(threads) +
                   " threads");
      dos::MemEnv env;
      env.put("CR.TXT", full + tail);
      const std::string out = run_in(env, {"split", "CR.TXT", "1"}, 1024 * 1024, threads);
      EXPECT_EQ(out.find("too many"), std::string::npos) << out.substr(out.size() - 200);
      EXPECT_TRUE(out.ends_with(std::string(kDone) + "\n")) << out.substr(out.size() - 200);
      EXPECT_EQ(env.files().size(), 1000u);
      EXPECT_EQ(env.get("CR.999"), piece);
    }
  }
}

TEST(Split, InputThatCannotBeSplit) {
  {
    dos::MemEnv env;
    EXPECT_EQ(run_in(env, {"split", "NONE.TXT", "1"}),
              "\nERROR: could not open 'NONE.TXT' for read\n\n");
    EXPECT_TRUE(env.files().empty());
  }
  {
    // The size is a second look-up after the open, and can fail on its own.
    dos::MemEnv env;
    env.put("M.DAT", dos_lines(450, 3));
    env.fail_size("M.DAT");
    EXPECT_EQ(run_in(env, {"split", "m.dat", "1"}), "\nERROR: could not get info for 'm.dat'\n\n");
    EXPECT_EQ(env.files().size(), 1u);
  }
}

// A split that fails once it has begun to write leaves none of the pieces
// it created or wrote over (the one being written included), and says only
// its error: older pieces above them stay as they were, and so does the
// input. Each case splits M.DAT into three pieces over five old ones.
TEST(Split, FailedSplitLeavesNoneOfItsPieces) {
  struct Case {
    const char* what;
    std::function<void(dos::MemEnv&)> fault;
    std::string out;
    std::vector<int> gone;  // the old pieces written over
  } cases[] = {
      {"piece 002 cannot be created",
       [](dos::MemEnv& env) {
         env.remove_file("M.002");
         env.add_directory("M.002");
       },
       "creating M.001...\nERROR: could not open 'M.002' for write\n\n",
       {1}},
      {"the disk fills up in piece 002",
       [](dos::MemEnv& env) { env.fail_writes("M.002", 500); },
       "creating M.001...\ncreating M.002...\nERROR: could not write to 'M.002'\n",
       {1, 2}},
      {"the disk fills up in the last piece",
       [](dos::MemEnv& env) { env.fail_writes("M.003", 100); },
       "creating M.001...\ncreating M.002...\ncreating M.003...\n"
       "ERROR: could not write to 'M.003'\n",
       {1, 2, 3}},
      {"a close fails",
       [](dos::MemEnv& env) { env.fail_closes(true); },
       "creating M.001...\nERROR: could not write to 'M.001'\n",
       {1}},
      {"the input cannot be read to its end",
       [](dos::MemEnv& env) { env.fail_reads("M.DAT", 1500); },
       "creating M.001...\ncreating M.002...\nERROR: could not read 'M.DAT'\n",
       {1, 2}},
  };
  for (const auto& c : cases) {
    for (bool listed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (listed ? ", listed" : ", probed"));
      dos::MemEnv env;
      env.set_listing(listed);
      env.put("M.DAT", dos_lines(450, 3));
      for (int k = 1; k <= 5; ++k) env.put(piece_name("M", k), "old piece " + std::to_string(k));
      c.fault(env);
      auto want = env.files();
      for (int k : c.gone) want.erase(piece_name("M", k));
      EXPECT_EQ(run_in(env, {"split", "M.DAT", "1"}), "\n" + c.out);
      env.fail_closes(false);
      EXPECT_EQ(env.files(), want);
    }
  }
  // New pieces go the same way, and no piece is left at all.
  dos::MemEnv env;
  env.put("M.DAT", dos_lines(450, 3));
  env.fail_writes("M.003", 100);
  EXPECT_EQ(run_in(env, {"split", "M.DAT", "1"}),
            "\n" + creating({"M.001", "M.002", "M.003"}) + "ERROR: could not write to 'M.003'\n");
  EXPECT_EQ(env.files().size(), 1u);
  EXPECT_EQ(*env.get("M.DAT"), dos_lines(450, 3));
}

// With the smallest blocks and a hundred pieces, the reading side is
// always blocks ahead of the writing one: a failure on either side must end
// both, with the failure's message and status 1, whichever side meets it.
TEST(Split, AFailureOnEitherSideEndsBothSides) {
  struct Case {
    const char* what;
    void (*set_up)(dos::MemEnv& env);
    const char* error;
  } cases[] = {
      {"piece 2 cannot be created", [](dos::MemEnv& env) { env.add_directory("M.002"); },
       "ERROR: could not open 'M.002' for write\n"},
      {"piece 40 cannot be created", [](dos::MemEnv& env) { env.add_directory("M.040"); },
       "ERROR: could not open 'M.040' for write\n"},
      // By the piece and offset: with pieces written side by side, a disk
      // filling up after so many bytes in all could stop any of them first.
      {"the disk fills in piece 3", [](dos::MemEnv& env) { env.fail_writes("M.003", 100); },
       "ERROR: could not write to 'M.003'"},
      {"the input fails after 20,000 bytes",
       [](dos::MemEnv& env) { env.fail_reads("M.DAT", 20000); }, "ERROR: could not read 'M.DAT'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dos::MemEnv env;
    env.put("M.DAT", dos_lines(20000, 3));
    c.set_up(env);
    const std::string out = run_in(env, {"split", "M.DAT", "1"}, kMinBlockBytes);
    EXPECT_NE(out.find(c.error), std::string::npos) << out;
    EXPECT_EQ(out.find("SPLIT operation"), std::string::npos) << out;
    EXPECT_EQ(*env.get("M.DAT"), dos_lines(20000, 3));
  }
}

// A name whose extension only looks like a piece number is not a piece.
TEST(Split, AnExtensionOfThreeCharactersOtherThanDigitsIsNoPiece) {
  for (const char* name :
       {"DATA.-01", "DATA.+01", "DATA. 01", "DATA.01", "DATA.0001", "DATA.00A"}) {
    SCOPED_TRACE(name);
    dos::MemEnv env;
    env.put(name, dos_lines(450, 3));
    EXPECT_EQ(run_in(env, {"split", name, "1"}),
              "\n" + creating({"DATA.001", "DATA.002", "DATA.003"}) + kDone + "\n");
  }
}

// The pieces by the plain definition: line reads of 1022 characters, each
// counted at its length plus one, a piece closed by the chunk that brings
// its count to the size.
std::vector<std::string> reference_pieces(const std::string& text, std::int64_t size) {
  dos::MemEnv env;
  env.put("IN", text);
  auto in = dos::open_reader(env, "IN", dos::Mode::text);
  std::vector<std::string> pieces;
  std::string_view chunk;
  bool more = true;
  while (more) {
    std::string piece;
    std::int64_t count = 0;
    while (count < size && (more = in->read_line(kChunkMax, &chunk))) {
      count += static_cast<std::int64_t>(chunk.size()) + 1;
      piece += testing_support::dos_text(chunk);
    }
    pieces.push_back(piece);
  }
  return pieces;
}

TEST(Split, PiecesAreThoseOfLineByLineReading) {
  std::mt19937 rng(7);
  const char alphabet[] = {'a', 'b', '\n', '\r', 0, 'z', 'y', 'x'};
  for (int round = 0; round < 150; ++round) {
    std::string text;
    std::size_t target = 1001 + rng() % 12000;
    while (text.size() < target) {
      // Mostly short lines, some around and past the chunk length.
      std::size_t len = rng() % 4 == 0 ? 1015 + rng() % 20 : rng() % 60;
      if (rng() % 8 == 0) len = rng() % 2600;
      for (std::size_t i = 0; i < len; ++i) text += alphabet[rng() % 8 == 0 ? rng() % 8 : 0];
      text += rng() % 2 ? "\r\n" : "\n";
    }
    if (rng() % 3 == 0) text.resize(text.size() - 1 - rng() % 5);  // no newline at the end
    const int threads = 1 << (round % 3);
    dos::MemEnv env;
    env.put("R.TXT", text);
    std::string out = run_in(env, {"split", "R.TXT", "1"}, kMinBlockBytes, threads);
    if (out.find("too many") != std::string::npos) continue;
    ASSERT_NE(out.find(kDone), std::string::npos) << out;
    auto want = reference_pieces(text, 1000);
    for (std::size_t k = 0; k < want.size(); ++k) {
      auto got = env.get(piece_name("R", static_cast<int>(k) + 1));
      ASSERT_TRUE(got) << "round " << round << " piece " << k + 1;
      ASSERT_TRUE(bytes_equal(want[k], *got)) << "round " << round << " piece " << k + 1;
    }
    EXPECT_FALSE(env.get(piece_name("R", static_cast<int>(want.size()) + 1)));
  }
}

// An unterminated last line is a chunk of its own, and a longer one is cut
// at 1022 characters: where that brings the count exactly to the piece size
// the piece is full, and the split still makes the next piece, empty or
// with the rest of the line.
TEST(Split, LastLineThatFillsThePieceExactly) {
  // Piece 1 is 400 lines of 5, full at 2000; piece 2 starts afresh.
  const std::string head = dos_lines(400, 3);
  struct Case {
    std::string tail;
    std::vector<std::string> pieces_after_the_first;
  } cases[] = {
      // 977 + a 1022-character cut (1023) = 2000, with nothing after it.
      {std::string(975, 'x') + "\r\n" + std::string(1022, 'y'),
       {std::string(975, 'x') + "\r\n" + std::string(1022, 'y'), ""}},
      {std::string(975, 'x') + "\r\n" + std::string(1025, 'y'),
       {std::string(975, 'x') + "\r\n" + std::string(1022, 'y'), "yyy"}},
      // One short of the size: the piece takes the line and is the last.
      {std::string(974, 'x') + "\r\n" + std::string(1022, 'y'),
       {std::string(974, 'x') + "\r\n" + std::string(1022, 'y')}},
      // 1002 + a last line of 997 counted 998 = 2000.
      {std::string(1000, 'x') + "\r\n" + std::string(997, 'z'),
       {std::string(1000, 'x') + "\r\n" + std::string(997, 'z'), ""}},
      {std::string(1000, 'x') + "\r\n" + std::string(996, 'z'),
       {std::string(1000, 'x') + "\r\n" + std::string(996, 'z')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail.size());
    dos::MemEnv env;
    env.put("X.TXT", head + c.tail);
    const std::size_t n = c.pieces_after_the_first.size() + 1;
    std::string want = "\n";
    for (std::size_t k = 1; k <= n; ++k) {
      want += "creating " + piece_name("X", static_cast<int>(k)) + "...\n";
    }
    EXPECT_EQ(run_in(env, {"split", "X.TXT", "2"}), want + kDone + "\n");
    EXPECT_EQ(env.files().size(), n + 1);
    EXPECT_EQ(*env.get("X.001"), head);
    for (std::size_t k = 2; k <= n; ++k) {
      EXPECT_TRUE(bytes_equal(c.pieces_after_the_first[k - 2],
                              *env.get(piece_name("X", static_cast<int>(k)))))
          << "piece " << k;
    }
  }
}

// The end at a Ctrl-Z holds however much follows it: here three stream
// blocks, which the size check counts but no piece may take in; also when
// the Ctrl-Z is the first byte, which leaves one empty piece.
TEST(Split, CtrlZEndsTheTextBeforeLaterBlocks) {
  for (const std::string head : {"abc\n", ""}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing_support::escape_bytes(head) + std::to_string(threads) + " threads");
      dos::MemEnv env;
      env.put("Z.TXT", head + "\x1A" + std::string(3'000'000, 'q'));
      EXPECT_EQ(
          run_in(env, {"split", "Z.TXT", "4"}, 1024 * 1024, threads),
          "\ncreating Z.001...\n"
          "WARNING: 3000000 bytes after the Ctrl-Z that ends 'Z.TXT' are not in the pieces\n" +
              std::string(kDone) + "\n");
      EXPECT_EQ(env.files().size(), 2u);
      EXPECT_EQ(*env.get("Z.001"), head.empty() ? "" : "abc\r\n");
    }
  }
}

// Splits text with the given size and block size; checks every piece
// against the line-by-line definition.
void expect_reference_pieces(const std::string& text, int count, std::size_t block_bytes,
                             const std::string& what, int threads = kMaxThreads) {
  dos::MemEnv env;
  env.put("R.TXT", text);
  dos::StringConsole console;
  Run run{env, console, block_bytes, threads};
  ASSERT_EQ(run_chunker(run, {"split", "R.TXT", std::to_string(count)}), 0) << console.out_text();
  auto want = reference_pieces(text, std::int64_t{count} * 1000);
  for (std::size_t k = 0; k < want.size(); ++k) {
    auto got = env.get(piece_name("R", static_cast<int>(k) + 1));
    ASSERT_TRUE(got) << what << " piece " << k + 1;
    ASSERT_TRUE(bytes_equal(want[k], *got)) << what << " piece " << k + 1;
  }
  EXPECT_FALSE(env.get(piece_name("R", static_cast<int>(want.size()) + 1))) << what;
}

// The scan reads and each thread translates a quarter block at a time:
// pieces ending inside such a step, exactly at its end, and lines across
// step ends.
TEST(Split, PiecesAreThoseOfLineByLineReadingAcrossBlocks) {
  std::mt19937 rng(10);
  const char alphabet[] = {'a', 'b', '\n', '\r', 0, 'z'};
  for (int round = 0; round < 40; ++round) {
    std::string text;
    std::size_t target = 30000 + rng() % 90000;
    while (text.size() < target) {
      std::size_t len = rng() % 5 == 0 ? 1000 + rng() % 2000 : rng() % 80;
      for (std::size_t i = 0; i < len; ++i) text += alphabet[rng() % 10 == 0 ? rng() % 6 : 0];
      text += rng() % 2 ? "\r\n" : "\n";
    }
    std::size_t block = kMinBlockBytes + rng() % 3000;
    expect_reference_pieces(text, 1 + static_cast<int>(rng() % 7), block,
                            "round " + std::to_string(round), 1 << (round % 3));
  }
  // Only line feeds, each counted 2: with steps of 1000 bytes a piece of
  // size 2 ends at the end of the first step, one of size 5 inside the
  // third.
  const std::string lfs(30000, '\n');
  for (int count : {2, 4, 5, 8}) expect_reference_pieces(lfs, count, 4000, "LFs");
  // The real blocks of 1 MiB, pieces of one, two and several blocks.
  std::string big;
  for (int i = 0; big.size() < 5'500'000; ++i) {
    big += std::string(static_cast<std::size_t>(i % 97), 'q') + (i % 5 ? "\n" : "\r\n");
  }
  for (int count : {7, 1048, 1049, 2500}) expect_reference_pieces(big, count, 1 << 20, "big");
}

// A disk that fills up inside the second step of the first piece and
// inside the last step of the last: the split stops at the piece that does
// not fit, however far the other threads had got, and takes away the
// pieces it wrote.
TEST(Split, FullDiskInsideABlock) {
  std::string text;
  for (int i = 0; text.size() < 3'100'000; ++i) text += "line " + std::to_string(i) + "\r\n";
  dos::MemEnv whole;
  whole.put("M.DAT", text);
  run_in(whole, {"split", "M.DAT", "1500"});
  std::vector<std::string> pieces;
  for (int k = 1; whole.get(piece_name("M", k)); ++k)
    pieces.push_back(*whole.get(piece_name("M", k)));
  ASSERT_EQ(pieces.size(), 3u);
  ASSERT_GT(pieces[2].size(), 1000u);
  struct Case {
    std::size_t failed;  // index of the piece that does not fit
    std::size_t fits;    // the bytes of it that do
  } cases[] = {
      {0, (1 << 18) + 12345},
      {2, pieces[2].size() - 7},
  };
  for (const auto& c : cases) {
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE(threads);
      const std::string failed = piece_name("M", static_cast<int>(c.failed) + 1);
      dos::MemEnv env;
      env.put("M.DAT", text);
      // Piece 001 is written under a temporary name, and renamed at the end.
      env.fail_writes(failed + "*", static_cast<std::int64_t>(c.fits));
      std::string out = run_in(env, {"split", "M.DAT", "1500"}, 1 << 20, threads);
      std::string want = "\n";
      for (std::size_t i = 0; i <= c.failed; ++i)
        want += "creating " + piece_name("M", static_cast<int>(i) + 1) + "...\n";
      want += "ERROR: could not write to '" + failed + "'\n";
      EXPECT_EQ(out, want);
      EXPECT_EQ(env.files().size(), 1u);
      EXPECT_TRUE(bytes_equal(text, *env.get("M.DAT")));
    }
  }
}

// The user stops the split before each of its writes in turn (the write
// still goes ahead, as one that the signal arrives during does), fresh and
// over the pieces of an earlier split with more pieces. Every stopped run
// ends with its interrupted message, and leaves none of the pieces it
// created or wrote over: the input and the older pieces above them stay,
// so no set is left that mixes two splits.
TEST(Split, StoppedBeforeEveryWriteLeavesNoneOfItsPieces) {
  const std::string text = dos_lines(6000, 3);  // six pieces of size 5
  for (int old_pieces : {0, 9}) {
    SCOPED_TRACE(std::to_string(old_pieces) + " old pieces");
    auto setup = [&](dos::MemEnv& env) {
      env.put("M.DAT", text);
      for (int k = 1; k <= old_pieces; ++k) env.put(piece_name("M", k), "old " + std::to_string(k));
    };
    dos::MemEnv whole;
    setup(whole);
    // One thread: the n-th write is then one place in the run. Pieces written
    // side by side are stopped by the piece and offset (piece_pool_test.cc).
    const std::string done = run_in(whole, {"split", "M.DAT", "5"}, kMinBlockBytes, 1);
    ASSERT_TRUE(done.ends_with(std::string(kDone) + "\n")) << done;
    EXPECT_EQ(whole.most_locks_held(), 1);
    const std::int64_t writes = whole.writes();
    ASSERT_GT(writes, 10);
    for (std::int64_t n = 0; n <= writes + 1; ++n) {
      SCOPED_TRACE(n);
      dos::MemEnv env;
      setup(env);
      auto want = env.files();
      if (n == 0) {
        env.interrupt();  // before anything: the run just ends
      } else {
        env.interrupt_at_write(n);
      }
      std::string out = run_in(env, {"split", "M.DAT", "5"}, kMinBlockBytes, 1);
      if (n > writes) {
        EXPECT_EQ(out, done);
        EXPECT_EQ(env.files(), whole.files());
        continue;
      }
      ASSERT_TRUE(out.ends_with("\nSPLIT operation interrupted\n")) << out;
      EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
      EXPECT_TRUE(done.starts_with(out.substr(0, out.size() - 29))) << out;
      int created = 0;
      for (std::size_t at = 0; (at = out.find("creating ", at)) != std::string::npos; ++at) {
        want.erase(piece_name("M", ++created));
      }
      EXPECT_EQ(created > 0, n > 0);
      EXPECT_EQ(env.files(), want);
    }
  }
}

// Old pieces are written over and cut: what is left is exactly the new
// pieces, whether the old ones were longer or shorter.
TEST(Split, SplitAgainOverLongerAndShorterPieces) {
  const std::string text = dos_lines(450, 3);
  for (std::size_t old_size : {0, 7, 999, 5000, 3 << 20}) {
    dos::MemEnv env;
    env.put("M.DAT", text);
    for (const char* old : {"M.001", "M.002", "M.003"}) env.put(old, std::string(old_size, 'o'));
    run_in(env, {"split", "M.DAT", "1"});
    EXPECT_EQ(*env.get("M.001"), dos_lines(200, 3)) << old_size;
    EXPECT_EQ(*env.get("M.002"), dos_lines(200, 3)) << old_size;
    EXPECT_EQ(*env.get("M.003"), dos_lines(50, 3)) << old_size;
  }
}

TEST(Split, LineOfExactlyTheChunkLength) {
  dos::MemEnv env;
  env.put("E.TXT", std::string(1022, 'e') + "\r\n" + dos_lines(5, 3));
  run_in(env, {"split", "E.TXT", "1"});
  // The line fills one read; its newline is the next chunk.
  EXPECT_EQ(*env.get("E.001"), std::string(1022, 'e'));
  EXPECT_EQ(*env.get("E.002"), "\r\n" + dos_lines(5, 3));
}

}  // namespace
}  // namespace chunker
