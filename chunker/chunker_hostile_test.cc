// CHUNKER on hostile names and places: names with blanks, bytes above 127,
// a leading dash or hundreds of characters; inputs behind symbolic links;
// directories where files belong and files where directories belong; empty
// files; and the largest splits the format allows. Each run must give the
// program's own message and lose nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "testing/fault_sweep.h"
#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

RunResult chunker(const TempDir& dir, const std::vector<std::string>& args) {
  RunResult r = run_program(CHUNKER_EXE, args, dir.path());
  // 0 exactly when the run ends with its success message.
  EXPECT_EQ(r.exit_status, r.out.ends_with(" operation successfully completed\n\n") ? 0 : 1)
      << r.out;
  EXPECT_EQ(r.err, "");
  return r;
}

std::string numbered(const std::string& base, int k) {
  char number[16];
  std::snprintf(number, sizeof number, ".%03d", k);
  return base + number;
}

std::string creating(const std::string& base, int pieces) {
  std::string s;
  for (int k = 1; k <= pieces; ++k) s += "creating " + numbered(base, k) + "...\n";
  return s;
}

std::string reading(const std::string& base, int pieces) {
  std::string s;
  for (int k = 1; k <= pieces; ++k) s += "reading " + numbered(base, k) + "...\n";
  return s;
}

const char kSplitDone[] = "\nSPLIT operation successfully completed\n\n";
const char kMergeDone[] = "\nMERGE operation successfully completed\n\n";

// 300 lines of "abc" and CR LF: two pieces of size 1, of 200 and 100 lines.
const std::string kText = [] {
  std::string s;
  for (int i = 0; i < 300; ++i) s += "abc\r\n";
  return s;
}();

TEST(ChunkerHostileNames, SplitAndMergeBack) {
  const std::string long_dir = std::string(150, 'd') + "/" + std::string(100, 'e');
  struct Case {
    std::string dir;         // made below the scratch directory first
    std::string input;       // as typed, relative to the scratch directory
    std::string base;        // of the pieces, as the split names them
    std::string target;      // of the merge
    std::string merge_base;  // of the pieces, as the merge names them
  } cases[] = {
      {"", "my file.dat", "my file", "my file.new", "my file"},
      // The name is cut to 8 bytes, whatever characters they make.
      {"", "caf\xC3\xA9 \xE9t\xE9.dat", "caf\xC3\xA9 \xE9t", "caf\xC3\xA9 \xE9t\xE9.new",
       "caf\xC3\xA9 \xE9t"},
      {"", "-dash.dat", "-dash", "-dash.new", "-dash"},
      {"", "--", "--", "--.out", "--"},
      // Leading blanks are no part of the pieces' names.
      {"", "  lead.dat", "lead", "lead.new", "lead"},
      // A 250-character name at the end of a path of 500 characters: the
      // name is cut to 8 for the pieces, the directories are kept whole.
      {long_dir, long_dir + "/" + std::string(250, 'n'), long_dir + "/nnnnnnnn",
       long_dir + "/" + std::string(200, 'n') + ".new", long_dir + "/nnnnnnnn"},
      {"sub dir", "sub dir\\in put.txt", "sub dir\\in put", "sub dir/in put.out", "sub dir/in put"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    if (!c.dir.empty()) fs::create_directories(dir / c.dir);
    std::string host_input = c.input;
    for (char& ch : host_input) {
      if (ch == '\\') ch = '/';
    }
    write_file(dir / host_input, kText);
    RunResult r = chunker(dir, {"split", c.input, "1"});
    EXPECT_EQ(r.out, "\n" + creating(c.base, 2) + kSplitDone);
    r = chunker(dir, {"merge", c.target});
    EXPECT_EQ(r.out, "\n" + reading(c.merge_base, 2) + kMergeDone);
    std::string host_target = c.target;
    for (char& ch : host_target) {
      if (ch == '\\') ch = '/';
    }
    EXPECT_TRUE(bytes_equal(kText, read_file(dir / host_target).value_or("(missing)")));
    EXPECT_TRUE(bytes_equal(kText, *read_file(dir / host_input)));
  }
}

TEST(ChunkerHostilePlaces, SymbolicLinks) {
  {
    // The input behind a link in another directory: the pieces lie beside
    // the link, named after it, and the file behind it is only read.
    TempDir dir;
    fs::create_directory(dir / "elsewhere");
    write_file(dir / "elsewhere" / "REAL.DAT", kText);
    fs::create_symlink("elsewhere/REAL.DAT", dir / "LINK.DAT");
    EXPECT_EQ(chunker(dir, {"split", "LINK.DAT", "1"}).out,
              "\n" + creating("LINK", 2) + kSplitDone);
    EXPECT_EQ(list_dir(dir / "elsewhere"), (std::vector<std::string>{"REAL.DAT"}));
    EXPECT_EQ(*read_file(dir / "elsewhere" / "REAL.DAT"), kText);
    // Pieces reached through links merge like any others.
    fs::create_directory(dir / "merged");
    for (int k = 1; k <= 2; ++k) {
      fs::create_symlink("../" + numbered("LINK", k), dir / "merged" / numbered("M", k));
    }
    EXPECT_EQ(chunker(dir, {"merge", "merged/M.TXT"}).out,
              "\n" + reading("merged/M", 2) + kMergeDone);
    EXPECT_TRUE(bytes_equal(kText, *read_file(dir / "merged" / "M.TXT")));
  }
  {
    // A merge target that is a link: the text goes to the file it names,
    // and the link stays a link.
    TempDir dir;
    write_file(dir / "M.001", "merged text\r\n");
    write_file(dir / "kept.txt", "old");
    fs::create_symlink("kept.txt", dir / "M.TXT");
    EXPECT_EQ(chunker(dir, {"merge", "M.TXT"}).out, "\n" + reading("M", 1) + kMergeDone);
    EXPECT_TRUE(fs::is_symlink(dir / "M.TXT"));
    EXPECT_EQ(*read_file(dir / "kept.txt"), "merged text\r\n");
  }
  {
    // Links that lead nowhere, or in a circle, cannot be opened.
    TempDir dir;
    fs::create_symlink("nothing.here", dir / "DANGLING.DAT");
    fs::create_symlink("LOOP.DAT", dir / "LOOP.DAT");
    EXPECT_EQ(chunker(dir, {"split", "DANGLING.DAT", "1"}).out,
              "\nERROR: could not open 'DANGLING.DAT' for read\n\n");
    EXPECT_EQ(chunker(dir, {"split", "LOOP.DAT", "1"}).out,
              "\nERROR: could not open 'LOOP.DAT' for read\n\n");
    fs::create_symlink("LOOP.001", dir / "LOOP.001");
    EXPECT_EQ(chunker(dir, {"merge", "LOOP.TXT"}).out, "\nERROR: could not open 'LOOP.001'\n");
    EXPECT_EQ(list_dir(dir.path()),
              (std::vector<std::string>{"DANGLING.DAT", "LOOP.001", "LOOP.DAT"}));
  }
}

// A file that is, through a link, one of its own pieces would be emptied
// when that piece is created, while it is still to be read: the split and
// the merge refuse it as they refuse an input named like its own piece.
TEST(ChunkerHostilePlaces, LinksThatMakeAFileOneOfItsOwnPieces) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> setup;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"the input is a link to its piece 001",
       [](const fs::path& d) {
         write_file(d / "M.001", kText);
         fs::create_symlink("M.001", d / "M.DAT");
       },
       {"split", "M.DAT", "1"},
       "\nERROR: 'M.DAT' has the name of one of its own pieces\n\n"},
      {"piece 002 is a link to the input",
       [](const fs::path& d) {
         write_file(d / "M.DAT", kText);
         fs::create_symlink("./M.DAT", d / "M.002");
       },
       {"split", "M.DAT", "1"},
       "\ncreating M.001...\nERROR: 'M.DAT' has the name of one of its own pieces\n\n"},
      {"the input is a hard link to its piece 001",
       [](const fs::path& d) {
         write_file(d / "M.001", kText);
         fs::create_hard_link(d / "M.001", d / "M.DAT");
       },
       {"split", "M.DAT", "1"},
       "\nERROR: 'M.DAT' has the name of one of its own pieces\n\n"},
      {"the merge target is a link to piece 002",
       [](const fs::path& d) {
         write_file(d / "M.001", "one\r\n");
         write_file(d / "M.002", "two\r\n");
         fs::create_symlink("M.002", d / "M.TXT");
       },
       {"merge", "M.TXT"},
       "\nERROR: 'M.TXT' has the name of one of its own pieces\n\n"},
      {"the merge target is a link to piece 001",
       [](const fs::path& d) {
         write_file(d / "M.001", "one\r\n");
         fs::create_symlink("M.001", d / "M.TXT");
       },
       {"merge", "M.TXT"},
       "\nERROR: 'M.TXT' has the name of one of its own pieces\n\n"},
      {"the merge target is a hard link to piece 001",
       [](const fs::path& d) {
         write_file(d / "M.001", "one\r\n");
         fs::create_hard_link(d / "M.001", d / "M.TXT");
       },
       {"merge", "M.TXT"},
       "\nERROR: 'M.TXT' has the name of one of its own pieces\n\n"},
      {"the merge target is a link to piece 999 of 999",
       [](const fs::path& d) {
         for (int k = 1; k <= 999; ++k) write_file(d / numbered("M", k), "p\r\n");
         fs::create_symlink("M.999", d / "M.TXT");
       },
       {"merge", "M.TXT"},
       "\nERROR: 'M.TXT' has the name of one of its own pieces\n\n"},
      {"the merge target is a hard link to piece 999 of 999",
       [](const fs::path& d) {
         for (int k = 1; k <= 999; ++k) write_file(d / numbered("M", k), "p\r\n");
         fs::create_hard_link(d / "M.999", d / "M.TXT");
       },
       {"merge", "M.TXT"},
       "\nERROR: 'M.TXT' has the name of one of its own pieces\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.setup(dir.path());
    Tree before = snapshot(dir.path());
    EXPECT_EQ(chunker(dir, c.args).out, c.out);
    // A piece created before the refusal is taken away again.
    EXPECT_TRUE(same_tree(before, snapshot(dir.path())));
  }
}

TEST(ChunkerHostilePlaces, DirectoriesAndFilesInEachOthersPlace) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> setup;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"a directory as the input",
       [](const fs::path& d) { fs::create_directory(d / "M.DAT"); },
       {"split", "M.DAT", "1"},
       "\nERROR: could not open 'M.DAT' for read\n\n"},
      {"a file where the input's directory should be",
       [](const fs::path& d) { write_file(d / "FILE", kText); },
       {"split", "FILE/M.DAT", "1"},
       "\nERROR: could not open 'FILE/M.DAT' for read\n\n"},
      {"a directory as piece 001 of a merge",
       [](const fs::path& d) {
         fs::create_directory(d / "M.001");
         write_file(d / "M.TXT", "keep me");
       },
       {"merge", "M.TXT"},
       "\nERROR: could not open 'M.001'\n"},
      {"a directory as piece 002, before 003",
       [](const fs::path& d) {
         write_file(d / "M.001", "one\r\n");
         fs::create_directory(d / "M.002");
         write_file(d / "M.003", "three\r\n");
       },
       {"merge", "M.TXT"},
       "\nERROR: could not open 'M.002'\n"},
      {"a directory as piece 002, the last",
       [](const fs::path& d) {
         write_file(d / "M.001", "one\r\n");
         fs::create_directory(d / "M.002");
         write_file(d / "M.TXT", "keep me");
       },
       {"merge", "M.TXT"},
       "\nERROR: could not open 'M.002'\n"},
      {"a link that leads nowhere as piece 002, before 003",
       [](const fs::path& d) {
         write_file(d / "M.001", "one\r\n");
         fs::create_symlink("gone", d / "M.002");
         write_file(d / "M.003", "three\r\n");
       },
       {"merge", "M.TXT"},
       "\nERROR: could not open 'M.002'\n"},
      {"a link that leads nowhere as piece 003, the last",
       [](const fs::path& d) {
         write_file(d / "M.001", "one\r\n");
         write_file(d / "M.002", "two\r\n");
         fs::create_symlink("gone", d / "M.003");
         write_file(d / "M.TXT", "keep me");
       },
       {"merge", "M.TXT"},
       "\nERROR: could not open 'M.003'\n"},
      {"a gap before a link that leads nowhere",
       [](const fs::path& d) {
         write_file(d / "M.001", "one\r\n");
         fs::create_symlink("gone", d / "M.003");
       },
       {"merge", "M.TXT"},
       "\nERROR: 'M.002' is missing, but 'M.003' exists\n\n"},
      {"a directory as the merge target",
       [](const fs::path& d) {
         write_file(d / "M.001", "one\r\n");
         fs::create_directory(d / "M.TXT");
       },
       {"merge", "M.TXT"},
       "\nERROR: could not open 'M.TXT' for write\n\n"},
      {"a file where the merge target's directory should be",
       [](const fs::path& d) { write_file(d / "FILE", "not a directory"); },
       {"merge", "FILE/M.TXT"},
       "\nERROR: could not open 'FILE/M.001'\n"},
      {"a directory as a piece to be written",
       [](const fs::path& d) {
         write_file(d / "M.DAT", kText);
         fs::create_directory(d / "M.001");
       },
       {"split", "M.DAT", "1"},
       "\nERROR: could not open 'M.001' for write\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.setup(dir.path());
    Tree before = snapshot(dir.path());
    EXPECT_EQ(chunker(dir, c.args).out, c.out);
    Tree after = snapshot(dir.path());
    // A merge that succeeds makes its target; nothing else changes.
    if (c.out.find("MERGE operation successfully") != std::string::npos) {
      EXPECT_EQ(after.at("M.TXT").data, "one\r\n");
      after.erase("M.TXT");
    }
    EXPECT_TRUE(same_tree(before, after));
  }
}

// Whatever an earlier split or the user left with the name of a piece above
// the new ones goes as C's remove() takes it: a file, a link itself (never
// the file it leads to), a link that leads nowhere, an empty directory.
TEST(ChunkerHostilePlaces, StaleEntriesOfEveryKindAreRemoved) {
  TempDir dir;
  write_file(dir / "M.DAT", kText);
  fs::create_directory(dir / "M.003");
  fs::create_symlink("gone", dir / "M.004");
  write_file(dir / "kept.txt", "not a piece");
  fs::create_symlink("kept.txt", dir / "M.005");
  write_file(dir / "M.006", "stale\r\n");
  EXPECT_EQ(chunker(dir, {"split", "M.DAT", "1"}).out,
            "\n" + creating("M", 2) +
                "removing M.003...\nremoving M.004...\nremoving M.005...\nremoving M.006...\n" +
                kSplitDone);
  EXPECT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{"M.001", "M.002", "M.DAT", "kept.txt"}));
  EXPECT_EQ(*read_file(dir / "kept.txt"), "not a piece");
}

// Sets or clears the immutable attribute; false where the file system has
// none (tmpfs, overlay) or the caller may not.
bool set_immutable(const fs::path& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// A stale entry that will not go ends the split after its "removing" line:
// the new pieces are whole and stay, and later entries are neither removed
// nor named.
TEST(ChunkerHostilePlaces, StaleEntryThatCannotBeRemoved) {
  {
    TempDir dir;
    write_file(dir / "M.DAT", kText);
    write_file(dir / "M.003", "stale\r\n");
    fs::create_directory(dir / "M.004");
    write_file(dir / "M.004" / "notes", "a user's");
    write_file(dir / "M.005", "stale\r\n");
    EXPECT_EQ(chunker(dir, {"split", "M.DAT", "1"}).out,
              "\n" + creating("M", 2) +
                  "removing M.003...\nremoving M.004...\nERROR: could not remove 'M.004'\n\n");
    EXPECT_EQ(list_dir(dir.path()),
              (std::vector<std::string>{"M.001", "M.002", "M.004", "M.005", "M.DAT"}));
    EXPECT_EQ(*read_file(dir / "M.004" / "notes"), "a user's");
    EXPECT_EQ(*read_file(dir / "M.005"), "stale\r\n");
    EXPECT_EQ(chunker(dir, {"merge", "M.NEW"}).out,
              "\nERROR: 'M.003' is missing, but 'M.004' exists\n\n");
  }
  {
    // Right after the new pieces, where a merge would take it in.
    TempDir dir;
    write_file(dir / "M.DAT", kText);
    write_file(dir / "M.003", "immutable\r\n");
    write_file(dir / "M.004", "stale\r\n");
    if (!set_immutable(dir / "M.003", true)) GTEST_SKIP() << "no immutable files here";
    RunResult r = chunker(dir, {"split", "M.DAT", "1"});
    set_immutable(dir / "M.003", false);
    EXPECT_EQ(r.out,
              "\n" + creating("M", 2) + "removing M.003...\nERROR: could not remove 'M.003'\n\n");
    EXPECT_EQ(*read_file(dir / "M.003"), "immutable\r\n");
    EXPECT_EQ(*read_file(dir / "M.004"), "stale\r\n");
    EXPECT_TRUE(bytes_equal(kText.substr(0, 1000), *read_file(dir / "M.001")));
  }
}

TEST(ChunkerHostilePlaces, EmptyFiles) {
  {
    TempDir dir;
    write_file(dir / "EMPTY.DAT", "");
    EXPECT_EQ(chunker(dir, {"split", "EMPTY.DAT", "1"}).out,
              "\nERROR: file is smaller than requested split size\n\n");
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"EMPTY.DAT"}));
  }
  {
    // Empty pieces merge into an empty target, which replaces an old one.
    TempDir dir;
    for (int k = 1; k <= 3; ++k) write_file(dir / numbered("M", k), "");
    write_file(dir / "M.TXT", "old text");
    EXPECT_EQ(chunker(dir, {"merge", "M.TXT"}).out, "\n" + reading("M", 3) + kMergeDone);
    EXPECT_EQ(*read_file(dir / "M.TXT"), "");
  }
}

TEST(ChunkerLargestSizes, NineHundredNinetyNinePieces) {
  // Lines of 9 letters and LF alone count 11 each but take 10 bytes, so
  // 90,868 of them (908,680 bytes, within the 980 pieces that the size
  // check allows) need exactly 999 pieces of 91 lines, the last of 50.
  std::string text;
  for (int i = 0; i < 90868; ++i) text += "123456789\n";
  TempDir dir;
  write_file(dir / "BIG.TXT", text);
  RunResult r = chunker(dir, {"split", "BIG.TXT", "1"});
  EXPECT_EQ(r.out, "\n" + creating("BIG", 999) + kSplitDone);
  EXPECT_EQ(read_file(dir / "BIG.001")->size(), 91u * 11);
  EXPECT_EQ(read_file(dir / "BIG.999")->size(), 50u * 11);
  // No piece number above 999 is tried, whatever lies beside the pieces.
  write_file(dir / "BIG.1000", "not a piece\r\n");
  r = chunker(dir, {"merge", "BIG.NEW"});
  EXPECT_EQ(r.out, "\n" + reading("BIG", 999) + kMergeDone);
  EXPECT_TRUE(bytes_equal(dos_text(text), *read_file(dir / "BIG.NEW")));

  // A hundred lines more need a thousandth piece (999 pieces of 91 lines
  // hold 90,909): the split says so after piece 999.
  for (int i = 0; i < 100; ++i) text += "123456789\n";
  TempDir more;
  write_file(more / "BIG.TXT", text);
  r = chunker(more, {"split", "BIG.TXT", "1"});
  EXPECT_EQ(r.out, "\n" + creating("BIG", 999) + "ERROR: too many split files would result\n\n");
  // Pieces that hold only the start of the text are taken away again.
  EXPECT_EQ(list_dir(more.path()), (std::vector<std::string>{"BIG.TXT"}));
  EXPECT_TRUE(bytes_equal(text, *read_file(more / "BIG.TXT")));
}

TEST(ChunkerLargestSizes, ALineLongerThanTheStreamBlock) {
  // 3 MiB without a newline, then a short line: the long line is cut into
  // chunks and spread over pieces, and comes back whole.
  const std::string text = std::string(3u << 20, 'w') + "\r\nend\r\n";
  TempDir dir;
  write_file(dir / "WIDE.TXT", text);
  RunResult r = chunker(dir, {"split", "WIDE.TXT", "1000"});
  EXPECT_EQ(r.out, "\n" + creating("WIDE", 4) + kSplitDone);
  r = chunker(dir, {"merge", "WIDE.NEW"});
  EXPECT_EQ(r.out, "\n" + reading("WIDE", 4) + kMergeDone);
  EXPECT_TRUE(bytes_equal(text, *read_file(dir / "WIDE.NEW")));
}

}  // namespace
