// The real CHUNKER, run as a user runs it, in a fresh directory each time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#endif
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::bytes_equal;
using testing_support::list_dir;
using testing_support::make_device;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

const char kUsage[] =
    "\n"
    "\xFE splits large files into smaller files so they can be edited within RAM\n"
    "\xFE merges previously split files back into their original form\n"
    "\n"
    "usage: CHUNKER <action> <file> [<size>]\n"
    "\n"
    "Example 1:  CHUNKER SPLIT MAMMOTH.DAT 100\n"
    "  this example will create files of approximately 100,000 bytes\n"
    "  each named MAMMOTH.001, MAMMOTH.002 etc..  One or more of these\n"
    "  files can then be edited as needed.\n"
    "\n"
    "Example 2:  CHUNKER MERGE MAMMOTH.DAT\n"
    "  this example will merge together the split files MAMMOTH.001 and\n"
    "  others to create a new MAMMOTH.DAT file\n";

RunResult chunker(const TempDir& dir, const std::vector<std::string>& args) {
  return run_program(CHUNKER_EXE, args, dir.path());
}

std::string lines(int count, const std::string& line) {
  std::string s;
  for (int i = 0; i < count; ++i) s += line;
  return s;
}

TEST(ChunkerCommandLine, AnythingElseGetsTheUsageAndTouchesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"splits", "MAMMOTH.DAT", "100"},
      {"spl", "MAMMOTH.DAT", "100"},
      {"split", "MAMMOTH.DAT"},
      {"merge", "MAMMOTH.DAT", "100"},
      {"split", "MAMMOTH.DAT", "100", "extra"},
      {"merge"},
      {"m\xC9rge", "MAMMOTH.DAT"},
      {"spl\xC4\xB1t", "MAMMOTH.DAT", "100"},  // a dotless i is no i
      // Help and version words are taken as typed, and only alone.
      {"--HELP"},
      {"-H"},
      {"--help", "MAMMOTH.DAT"},
      {"split", "--help"},
      {"--version", "MAMMOTH.DAT"},
      {"-v"},
  };
  for (const auto& args : cases) {
    TempDir dir;
    write_file(dir / "MAMMOTH.DAT", lines(300, "abc\r\n"));
    write_file(dir / "MAMMOTH.001", "piece\r\n");
    RunResult r = chunker(dir, args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(bytes_equal(kUsage, r.out)) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"MAMMOTH.001", "MAMMOTH.DAT"}));
  }
}

TEST(ChunkerCommandLine, HelpAndVersion) {
  for (const char* word : {"--help", "-h", "/?", "--version"}) {
    TempDir dir;
    RunResult r = chunker(dir, {word});
    EXPECT_EQ(r.exit_status, 0) << word;
    EXPECT_EQ(r.err, "");
    if (std::string(word) == "--version") {
      EXPECT_EQ(r.out, "CHUNKER (TAVRO tools) " TAVRO_VERSION "\n");
    } else {
      EXPECT_TRUE(bytes_equal(kUsage, r.out)) << word;
    }
    EXPECT_TRUE(list_dir(dir.path()).empty());
  }
}

TEST(ChunkerEndToEnd, SplitAndMergeBackByteForByte) {
  TempDir dir;
  const std::string text = lines(450, "abc\r\n");
  write_file(dir / "MAMMOTH.DAT", text);
  RunResult r = chunker(dir, {"Split", "MAMMOTH.DAT", "1"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out,
            "\ncreating MAMMOTH.001...\ncreating MAMMOTH.002...\ncreating MAMMOTH.003...\n"
            "\nSPLIT operation successfully completed\n\n");
  EXPECT_TRUE(bytes_equal(lines(200, "abc\r\n"), *read_file(dir / "MAMMOTH.001")));
  EXPECT_TRUE(bytes_equal(lines(200, "abc\r\n"), *read_file(dir / "MAMMOTH.002")));
  EXPECT_TRUE(bytes_equal(lines(50, "abc\r\n"), *read_file(dir / "MAMMOTH.003")));

  // Names are found whatever their letter case, as on DOS; the target is
  // created with the name as typed.
  r = chunker(dir, {"MERGE", "mammoth.new"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out,
            "\nreading mammoth.001...\nreading mammoth.002...\nreading mammoth.003...\n"
            "\nMERGE operation successfully completed\n\n");
  EXPECT_TRUE(bytes_equal(text, *read_file(dir / "mammoth.new")));
  EXPECT_TRUE(bytes_equal(text, *read_file(dir / "MAMMOTH.DAT")));
}

TEST(ChunkerEndToEnd, PiecesLieBesideAFileInAnotherDirectory) {
  TempDir dir;
  std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
  fs::create_directories(dir / deep);
  write_file(dir / deep / "VeryLongName.Text", lines(300, "line\n"));
  RunResult r = chunker(dir, {"split", deep + "\\verylongname.text", "1"});
  EXPECT_EQ(r.out, "\ncreating " + deep + "\\verylong.001...\ncreating " + deep +
                       "\\verylong.002...\n\nSPLIT operation successfully completed\n\n");
  EXPECT_EQ(list_dir(dir / deep),
            (std::vector<std::string>{"VeryLongName.Text", "verylong.001", "verylong.002"}));
  r = chunker(dir, {"merge", deep + "/VERYLONG.out"});
  EXPECT_TRUE(bytes_equal(lines(300, "line\r\n"), *read_file(dir / deep / "VERYLONG.out")));
}

// The pieces above the last one are found by listing the file's own
// directory, however its name is spelled: old pieces there are removed, and
// a gap there is seen by the merge.
TEST(ChunkerEndToEnd, StalePiecesAndGapsInAnotherDirectory) {
  for (std::string spelled : {"sub/a.txt", "SUB\\A.TXT", "./Sub/a.Txt"}) {
    SCOPED_TRACE(spelled);
    TempDir dir;
    fs::create_directories(dir / "sub");
    write_file(dir / "sub" / "a.txt", lines(500, "line\n"));
    write_file(dir / "sub" / "A.007", "old\r\n");
    write_file(dir / "sub" / "a.500", "old\r\n");
    write_file(dir / "a.008", "not beside the file\r\n");
    RunResult r = chunker(dir, {"split", spelled, "1"});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    std::string base = spelled.substr(0, spelled.size() - 4);
    std::string leaf = base.substr(base.find_last_of("/\\") + 1);  // new pieces take its case
    EXPECT_NE(r.out.find("removing " + base + ".007...\nremoving " + base + ".500...\n"),
              std::string::npos)
        << r.out;
    std::vector<std::string> left = {leaf + ".001", leaf + ".002", leaf + ".003", "a.txt"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(list_dir(dir / "sub"), left);
    EXPECT_TRUE(fs::exists(dir / "a.008"));

    fs::remove(dir / "sub" / (leaf + ".002"));
    r = chunker(dir, {"merge", base + ".new"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "\nERROR: '" + base + ".002' is missing, but '" + base + ".003' exists\n\n");
    EXPECT_FALSE(fs::exists(dir / "sub" / (leaf + ".new")));
  }
}

// Names are UTF-8 on every host: the pieces of a name too long for DOS are
// cut before the character that would not fit whole, and lie beside the
// file in a directory whose name is no ASCII either.
TEST(ChunkerEndToEnd, NamesInAnyScript) {
  const std::string sub =
      "\xD0\x81\xD0\xB6-\xC3\xA9\xE2\x82\xAC-\xE7\x9B\xAE\xE5\xBD\x95-\xF0\x9F\x90\x98";
  const struct {
    std::string file, base;
  } cases[] = {
      {"\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.txt", "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD"},
      {"\xE6\x96\x87\xE4\xBB\xB6\xE6\x8A\xA5\xE5\x91\x8A.txt", "\xE6\x96\x87\xE4\xBB\xB6"},
      {"\xF0\x9F\x90\x98\xF0\x9F\x90\x98\xF0\x9F\x90\x98.log", "\xF0\x9F\x90\x98\xF0\x9F\x90\x98"},
      {"caf\xC3\xA9\xE2\x82\xACuro.txt", "caf\xC3\xA9\xE2\x82\xAC"},
      {"na\xC3\xAFve.txt", "na\xC3\xAFve"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    fs::create_directories(dir.path() / testing_support::utf8_path(sub));
    const fs::path place = dir.path() / testing_support::utf8_path(sub);
    write_file(place / testing_support::utf8_path(c.file), lines(300, "line\n"));
    RunResult r = chunker(dir, {"split", sub + "/" + c.file, "1"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(bytes_equal("\ncreating " + sub + "/" + c.base + ".001...\ncreating " + sub + "/" +
                                c.base + ".002...\n\nSPLIT operation successfully completed\n\n",
                            r.out));
    std::vector<std::string> want = {c.file, c.base + ".001", c.base + ".002"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(list_dir(place), want);

    const std::string merged = c.base + ".new";
    r = chunker(dir, {"merge", sub + "\\" + merged});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(bytes_equal("\nreading " + sub + "\\" + c.base + ".001...\nreading " + sub + "\\" +
                                c.base + ".002...\n\nMERGE operation successfully completed\n\n",
                            r.out));
    std::optional<std::string> text = read_file(place / testing_support::utf8_path(merged));
    ASSERT_TRUE(text);
    EXPECT_TRUE(bytes_equal(lines(300, "line\r\n"), *text));
  }
}

TEST(ChunkerEndToEnd, FailuresSayWhyAndLoseNothing) {
  {
    TempDir dir;
    RunResult r = chunker(dir, {"split", "NOPE.DAT", "1"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "\nERROR: could not open 'NOPE.DAT' for read\n\n");
    EXPECT_TRUE(list_dir(dir.path()).empty());
  }
  {
    TempDir dir;
    fs::create_directory(dir / "DIR.DAT");
    EXPECT_EQ(chunker(dir, {"split", "DIR.DAT", "1"}).out,
              "\nERROR: could not open 'DIR.DAT' for read\n\n");
  }
  {
    TempDir dir;
    write_file(dir / "M.DAT", lines(300, "abc\r\n"));
    fs::create_directory(dir / "M.002");
    EXPECT_EQ(chunker(dir, {"split", "M.DAT", "1"}).out,
              "\ncreating M.001...\nERROR: could not open 'M.002' for write\n\n");
  }
  // A full device of the test's own, never the system's: a fault here would
  // otherwise replace that device on the machine.
  if (TempDir dir; auto full = make_device(dir / "full", 1, 7)) {
    write_file(dir / "M.DAT", lines(300, "abc\r\n"));
    fs::create_symlink(*full, dir / "M.001");
    RunResult r = chunker(dir, {"split", "M.DAT", "1"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "\ncreating M.001...\nERROR: could not write to 'M.001'\n");
    EXPECT_TRUE(bytes_equal(lines(300, "abc\r\n"), *read_file(dir / "M.DAT")));

    fs::remove(dir / "M.001");
    write_file(dir / "M.001", "text\r\n");
    fs::create_symlink(*full, dir / "M.TXT");
    r = chunker(dir, {"merge", "M.TXT"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "\nreading M.001...\nERROR: could not write to 'M.TXT'\n");
    EXPECT_EQ(*read_file(dir / "M.001"), "text\r\n");
  }
  {
    TempDir dir;
    write_file(dir / "M.DAT", "keep me");
    RunResult r = chunker(dir, {"merge", "M.DAT"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "\nERROR: could not open 'M.001'\n");
    EXPECT_EQ(*read_file(dir / "M.DAT"), "keep me");
  }
}

// The reading side is pieces ahead when the writing side cannot create
// piece 2: the split still ends, with the message and status 1 (CTest's
// time limit catches a split that waits for ever).
TEST(ChunkerEndToEnd, APieceThatCannotBeCreatedEndsTheSplit) {
  TempDir dir;
  const std::string text = lines(20000, "abc\r\n");
  write_file(dir / "M.DAT", text);
  fs::create_directory(dir / "M.002");
  RunResult r = chunker(dir, {"split", "M.DAT", "1"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.out.find("ERROR: could not open 'M.002' for write\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("SPLIT operation"), std::string::npos) << r.out;
  EXPECT_TRUE(bytes_equal(text, *read_file(dir / "M.DAT")));
  EXPECT_TRUE(fs::is_directory(dir / "M.002"));
}

TEST(ChunkerEndToEnd, FullDiskDuringSplit) {
  if (!testing_support::file_size_limit_supported()) GTEST_SKIP() << "no file-size limit here";
  TempDir dir;
  write_file(dir / "M.DAT", lines(3000, "abcdefgh\r\n"));
  RunResult r = run_program(CHUNKER_EXE, {"split", "M.DAT", "10"}, dir.path(),
                            {.stdin_data = {}, .file_size_limit = 5000});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "\ncreating M.001...\nERROR: could not write to 'M.001'\n");
  EXPECT_EQ(read_file(dir / "M.DAT")->size(), 30000u);
}

// A full disk stops a merge after the "reading" lines of the pieces taken
// in before the failed write, as a merge with one 1 MiB output buffer said
// them: the target is written a block at a time, where that buffer would
// have been written out.
TEST(ChunkerEndToEnd, FullDiskDuringMerge) {
  if (!testing_support::file_size_limit_supported()) GTEST_SKIP() << "no file-size limit here";
  const struct {
    std::uint64_t limit;
    int pieces_read;
  } cases[] = {{100 * 1024, 1}, {511 * 1024, 1},  {512 * 1024, 2}, {513 * 1024, 2},
               {534 * 1024, 2}, {1024 * 1024, 3}, {1500 * 1024, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    TempDir dir;
    write_file(dir / "A.001", std::string(1 << 20, 'x'));  // one line, no line end
    write_file(dir / "A.002", lines(9000, std::string(70, 'y') + "\n"));
    write_file(dir / "A.003", lines(100, "w\r\n"));
    RunResult r = run_program(CHUNKER_EXE, {"merge", "A.TXT"}, dir.path(),
                              {.stdin_data = {}, .file_size_limit = c.limit});
    std::string said = "\n";
    for (int k = 1; k <= c.pieces_read; ++k) said += "reading A.00" + std::to_string(k) + "...\n";
    EXPECT_EQ(r.out, said + "ERROR: could not write to 'A.TXT'\n");
    EXPECT_EQ(r.exit_status, 1);
  }
}

// A script that deletes the pieces after a merge must not lose the text
// when a piece went missing: the merge refuses, the original stays.
TEST(ChunkerEndToEnd, GapInThePiecesFailsTheMerge) {
  TempDir dir;
  const std::string text = lines(40000, "a line of the original text\r\n");
  write_file(dir / "A.TXT", text);
  RunResult r = chunker(dir, {"SPLIT", "A.TXT", "300"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  fs::remove(dir / "A.002");
  r = chunker(dir, {"MERGE", "A.TXT"});
  EXPECT_EQ(r.out, "\nERROR: 'A.002' is missing, but 'A.003' exists\n\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(bytes_equal(text, *read_file(dir / "A.TXT")));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"A.001", "A.003", "A.004", "A.TXT"}));
}

// Pieces are found whatever the letter case of their names, far past the
// last one and beyond gaps alike.
TEST(ChunkerEndToEnd, PiecesOfAnyLetterCase) {
  TempDir dir;
  write_file(dir / "M.DAT", lines(300, "abc\r\n"));
  for (const char* stale : {"m.003", "M.004", "m.500", "M.999"}) write_file(dir / stale, "old\r\n");
  write_file(dir / "M.0x1", "not a piece");
  RunResult r = chunker(dir, {"split", "M.DAT", "1"});
  EXPECT_EQ(r.out,
            "\ncreating M.001...\ncreating M.002...\nremoving M.003...\nremoving M.004...\n"
            "removing M.500...\nremoving M.999...\n\nSPLIT operation successfully completed\n\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"M.001", "M.002", "M.0x1", "M.DAT"}));
  write_file(dir / "m.004", "four\r\n");
  r = chunker(dir, {"merge", "M.OUT"});
  EXPECT_EQ(r.out, "\nERROR: 'M.003' is missing, but 'M.004' exists\n\n");
  EXPECT_EQ(r.exit_status, 1);
}

TEST(ChunkerEndToEnd, BytesAfterACtrlZAreNamed) {
  TempDir dir;
  write_file(dir / "Z.TXT", lines(300, "abc\r\n") + "\x1A" + "junk");
  RunResult r = chunker(dir, {"split", "Z.TXT", "1"});
  EXPECT_EQ(r.out,
            "\ncreating Z.001...\ncreating Z.002...\n"
            "WARNING: 4 bytes after the Ctrl-Z that ends 'Z.TXT' are not in the pieces\n"
            "\nSPLIT operation successfully completed\n\n");
  EXPECT_EQ(r.exit_status, 0);
  write_file(dir / "Z.001", "one\r\n\x1A");
  write_file(dir / "Z.002", "two\r\n\x1A\r\n");
  r = chunker(dir, {"merge", "Z.OUT"});
  EXPECT_EQ(r.out,
            "\nreading Z.001...\nreading Z.002...\n"
            "WARNING: 2 bytes after the Ctrl-Z that ends 'Z.002' are not in 'Z.OUT'\n"
            "\nMERGE operation successfully completed\n\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(*read_file(dir / "Z.OUT"), "one\r\ntwo\r\n");
}

// A split over the pieces of an earlier one writes over them: each piece
// is still the same file (on POSIX: inode and permissions), holding exactly
// its new bytes, whether the old piece was longer or shorter. Piece 001,
// which commits the set, is written so under a temporary name, and then
// renamed back into its place.
TEST(ChunkerEndToEnd, SplitAgainOverOldPieces) {
  TempDir dir;
  const std::string text = lines(300, "abc\r\n");
  write_file(dir / "M.DAT", text);
  write_file(dir / "M.001", lines(5000, "a longer old piece\r\n"));
  write_file(dir / "M.002", "short");
  fs::permissions(dir / "M.001", fs::perms::owner_read | fs::perms::owner_write);
#ifndef _WIN32
  struct stat old1, old2;
  ASSERT_EQ(stat((dir / "M.001").c_str(), &old1), 0);
  ASSERT_EQ(stat((dir / "M.002").c_str(), &old2), 0);
#endif
  RunResult r = chunker(dir, {"split", "M.DAT", "1"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_TRUE(bytes_equal(lines(200, "abc\r\n"), *read_file(dir / "M.001")));
  EXPECT_TRUE(bytes_equal(lines(100, "abc\r\n"), *read_file(dir / "M.002")));
#ifndef _WIN32
  // Windows knows only a read-only flag, not these permission bits.
  EXPECT_EQ(fs::status(dir / "M.001").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  struct stat new1, new2;
  ASSERT_EQ(stat((dir / "M.001").c_str(), &new1), 0);
  ASSERT_EQ(stat((dir / "M.002").c_str(), &new2), 0);
  EXPECT_EQ(new1.st_ino, old1.st_ino);
  EXPECT_EQ(new2.st_ino, old2.st_ino);
#endif
}

#ifndef _WIN32
// Runs CHUNKER with its standard output on a pipe whose reading end is
// already closed, as after `CHUNKER ... | head -1` once head has gone.
int run_into_closed_pipe(const TempDir& dir, const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  close(fds[0]);
  std::vector<char*> argv{const_cast<char*>(CHUNKER_EXE)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (dup2(fds[1], 1) < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
    execv(CHUNKER_EXE, argv.data());
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A console that goes away never stops the job half way through a file.
TEST(ChunkerEndToEnd, ClosedPipeOnStandardOutput) {
  const std::string text = lines(40000, "the console has gone away\n");
  TempDir want;
  write_file(want / "BIG.TXT", text);
  ASSERT_EQ(chunker(want, {"split", "BIG.TXT", "100"}).exit_status, 0);

  TempDir dir;
  write_file(dir / "BIG.TXT", text);
  write_file(dir / "BIG.099", "stale\r\n");
  EXPECT_EQ(run_into_closed_pipe(dir, {"split", "BIG.TXT", "100"}), 0);
  EXPECT_EQ(list_dir(dir.path()), list_dir(want.path()));
  for (const auto& name : list_dir(want.path())) {
    EXPECT_TRUE(bytes_equal(*read_file(want / name), *read_file(dir / name))) << name;
  }
  EXPECT_EQ(run_into_closed_pipe(dir, {"merge", "BIG.OUT"}), 0);
  EXPECT_TRUE(bytes_equal(testing_support::dos_text(text), *read_file(dir / "BIG.OUT")));
  EXPECT_EQ(run_into_closed_pipe(dir, {"merge", "NONE.TXT"}), 1);
}

// Without a standard input alone, the other two work as ever.
TEST(ChunkerEndToEnd, ClosedStandardInputOnly) {
  if (!testing_support::console_faults_supported()) GTEST_SKIP() << "no closed console here";
  TempDir dir;
  testing_support::RunOptions o;
  o.close_stdin = true;
  RunResult r = run_program(CHUNKER_EXE, {"--version"}, dir.path(), o);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "CHUNKER (TAVRO tools) " TAVRO_VERSION "\n");
  write_file(dir / "M.DAT", lines(300, "abc\r\n"));
  r = run_program(CHUNKER_EXE, {"split", "M.DAT", "1"}, dir.path(), o);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out,
            "\ncreating M.001...\ncreating M.002...\n\nSPLIT operation successfully completed\n\n");
  EXPECT_EQ(r.err, "");
}

// Standard streams closed at start-up: no piece may take descriptor 1 and
// receive the console's lines.
TEST(ChunkerEndToEnd, ClosedStandardStreams) {
  TempDir dir;
  write_file(dir / "M.DAT", lines(300, "abc\r\n"));
  const std::vector<std::string> sh = {"-c", "exec \"$0\" \"$@\" <&- >&- 2>&-", CHUNKER_EXE};
  auto with = [&](std::vector<std::string> args) {
    std::vector<std::string> all = sh;
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/bin/sh", all, dir.path());
  };
  RunResult r = with({"split", "M.DAT", "1"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(bytes_equal(lines(200, "abc\r\n"), *read_file(dir / "M.001")));
  EXPECT_TRUE(bytes_equal(lines(100, "abc\r\n"), *read_file(dir / "M.002")));
  r = with({"merge", "M.OUT"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(bytes_equal(lines(300, "abc\r\n"), *read_file(dir / "M.OUT")));
  EXPECT_EQ(with({"merge", "X.OUT"}).exit_status, 1);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"M.001", "M.002", "M.DAT", "M.OUT"}));
}
#endif

// What a DOS text read and write make of any file: CRs gone, nothing after
// the first Ctrl-Z, every LF as CR LF.
std::string dos_form(std::string_view raw) {
  raw = raw.substr(0, raw.find('\x1A'));
  std::string text;
  for (char c : raw) {
    if (c != '\r') text += c;
  }
  return testing_support::dos_text(text);
}

// Two files whose pieces share a name: the pieces record which file they
// are of, in an extended attribute, so that the second split and a merge
// into the other file are refused, and a merge into the file itself goes
// ahead. Skipped where the test's file system keeps no such attribute.
TEST(ChunkerEndToEnd, PiecesOfTwoFilesThatShareTheirName) {
  TempDir dir;
  const std::string text26 = lines(3000, "the 2026 report\r\n");
  const std::string text27 = lines(3000, "the 2027 report, longer\r\n");
  write_file(dir / "REPORT2026.TXT", text26);
  write_file(dir / "REPORT2027.TXT", text27);
#ifdef __linux__
  if (::setxattr((dir / "REPORT2027.TXT").c_str(), "user.probe", "x", 1, 0) != 0) {
    GTEST_SKIP() << "no extended attributes here";
  }
  ::removexattr((dir / "REPORT2027.TXT").c_str(), "user.probe");
#else
  GTEST_SKIP() << "extended attributes are tried on Linux";
#endif
  RunResult r = chunker(dir, {"split", "REPORT2026.TXT", "10"});
  ASSERT_EQ(r.exit_status, 0) << r.out;
  const std::vector<std::string> after_first = list_dir(dir.path());
  const std::string piece1 = *read_file(dir / "REPORT20.001");
  r = chunker(dir, {"split", "REPORT2027.TXT", "10"});
  EXPECT_EQ(r.out, "\nERROR: 'REPORT20.001' holds a piece of 'REPORT2026.TXT'\n\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(list_dir(dir.path()), after_first);
  EXPECT_EQ(*read_file(dir / "REPORT20.001"), piece1);
  r = chunker(dir, {"merge", "REPORT2027.TXT"});
  EXPECT_EQ(r.out,
            "\nERROR: 'REPORT20.001' holds a piece of 'REPORT2026.TXT', not of "
            "'REPORT2027.TXT'\n\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(bytes_equal(text27, *read_file(dir / "REPORT2027.TXT")));
  r = chunker(dir, {"merge", "REPORT2026.TXT"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_TRUE(bytes_equal(text26, *read_file(dir / "REPORT2026.TXT")));
}

// A text whose lines end in a CR alone loses its line ends to the
// text-mode read: the split says how many, and still succeeds.
TEST(ChunkerEndToEnd, LinesThatEndInACrAlone) {
  TempDir dir;
  std::string mac;
  for (int i = 0; i < 3000; ++i) mac += std::string(55, static_cast<char>('a' + i % 26)) + "\r";
  ASSERT_EQ(mac.size(), 168000u);
  write_file(dir / "MAC.TXT", mac);
  RunResult r = chunker(dir, {"split", "MAC.TXT", "50"});
  EXPECT_EQ(r.out,
            "\ncreating MAC.001...\ncreating MAC.002...\ncreating MAC.003...\n"
            "creating MAC.004...\n"
            "WARNING: 3000 CR bytes without a LF after them in 'MAC.TXT' are not in the pieces\n"
            "\nSPLIT operation successfully completed\n\n");
  EXPECT_EQ(r.exit_status, 0);
  write_file(dir / "MAC.002", "x\ry\r\n" + *read_file(dir / "MAC.002") + "\r");
  r = chunker(dir, {"merge", "MAC.OUT"});
  EXPECT_NE(r.out.find("reading MAC.002...\nWARNING: 2 CR bytes without a LF after them in "
                       "'MAC.002' are not in 'MAC.OUT'\nreading MAC.003...\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file(dir / "MAC.OUT")->size(), 165000u + 4);  // and "xy" CR LF
}

// A merge into no name, into a directory or into a name that ends in a
// separator is refused before a piece is read; nothing is made.
TEST(ChunkerEndToEnd, MergeIntoANameThatCanBeNoFile) {
  TempDir dir;
  fs::create_directory(dir / "sub");
  write_file(dir / ".001", "piece\r\n");
  write_file(dir / "sub.001", "piece\r\n");
  write_file(dir / "sub" / ".001", "piece\r\n");
  const std::vector<std::string> before = list_dir(dir.path());
  for (const char* target : {"", "sub", "sub/", "new/"}) {
    RunResult r = chunker(dir, {"merge", target});
    EXPECT_EQ(r.out, "\nERROR: could not open '" + std::string(target) + "' for write\n\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(list_dir(dir.path()), before);
    EXPECT_EQ(list_dir(dir / "sub"), std::vector<std::string>{".001"});
  }
}

// As an ordinary user, an old piece of the user's own without the write
// bit is refused as a piece that cannot be opened for writing: piece 001
// before anything is touched, a later one when the split reaches it, which
// then takes away what it wrote. A merge of what is left stops at the
// missing piece 001 rather than join old and new pieces.
TEST(ChunkerEndToEnd, OldPiecesTheUserMayNotWrite) {
  if (!testing_support::second_user_supported()) GTEST_SKIP() << "no second user here";
  for (int refused : {1, 2}) {
    TempDir dir;
    write_file(dir / "M.DAT", lines(450, "abc\r\n"));
    for (int k = 1; k <= 4; ++k) write_file(dir / ("M.00" + std::to_string(k)), "old piece\r\n");
    const fs::path locked = dir / ("M.00" + std::to_string(refused));
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    testing_support::give_to_second_user(dir.path());
    testing_support::RunOptions as_user;
    as_user.as_second_user = true;
    RunResult r = run_program(CHUNKER_EXE, {"split", "M.DAT", "1"}, dir.path(), as_user);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    if (refused == 1) {
      EXPECT_EQ(r.out, "\nERROR: could not open 'M.001' for write\n\n");
      EXPECT_EQ(list_dir(dir.path()),
                (std::vector<std::string>{"M.001", "M.002", "M.003", "M.004", "M.DAT"}));
    } else {
      EXPECT_EQ(r.out, "\ncreating M.001...\nERROR: could not open 'M.002' for write\n\n");
      EXPECT_EQ(list_dir(dir.path()),
                (std::vector<std::string>{"M.002", "M.003", "M.004", "M.DAT"}));
      r = run_program(CHUNKER_EXE, {"merge", "M.NEW"}, dir.path(), as_user);
      EXPECT_EQ(r.out, "\nERROR: could not open 'M.001'\n");
      EXPECT_EQ(r.exit_status, 1);
    }
    for (int k = 2; k <= 4; ++k) {
      EXPECT_EQ(*read_file(dir / ("M.00" + std::to_string(k))), "old piece\r\n") << k;
    }
  }
  // Root may write any file, and splits over the same pieces as before.
  TempDir dir;
  write_file(dir / "M.DAT", lines(450, "abc\r\n"));
  write_file(dir / "M.001", "old piece\r\n");
  fs::permissions(dir / "M.001", fs::perms::owner_read);
  EXPECT_EQ(chunker(dir, {"split", "M.DAT", "1"}).exit_status, 0);
  EXPECT_EQ(*read_file(dir / "M.001"), lines(200, "abc\r\n"));
}

TEST(ChunkerEndToEnd, RealTextFilesOfThisMachine) {
  std::vector<fs::path> found;
  for (const char* root : {"/usr/share/common-licenses", "/usr/include/c++", "/etc"}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator() && found.size() < 40; it.increment(ec)) {
      if (it->is_regular_file(ec) && it->file_size(ec) > 3000 && it->file_size(ec) < 2000000 &&
          access(it->path().string().c_str(), R_OK) == 0) {
        found.push_back(it->path());
      }
    }
  }
  if (found.empty()) GTEST_SKIP() << "no text files found";
  for (const auto& path : found) {
    auto raw = read_file(path);
    if (!raw || dos_form(*raw).size() <= 1000) continue;
    TempDir dir;
    write_file(dir / "REAL.TXT", *raw);
    RunResult s = chunker(dir, {"split", "REAL.TXT", "1"});
    if (s.out.find("too many split files") != std::string::npos) continue;
    ASSERT_NE(s.out.find("SPLIT operation successfully completed"), std::string::npos)
        << path << s.out;
    RunResult m = chunker(dir, {"merge", "REAL.OUT"});
    ASSERT_NE(m.out.find("MERGE operation successfully completed"), std::string::npos) << path;
    EXPECT_TRUE(bytes_equal(dos_form(*raw), *read_file(dir / "REAL.OUT"))) << path;
  }
}

}  // namespace
