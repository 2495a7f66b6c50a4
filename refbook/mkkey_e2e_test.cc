// The real tavro-mkkey program, run as a user runs it: the sample's key
// file rebuilt byte for byte, its command line, and its failures, which
// must leave no key file behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::bytes_equal;
using testing_support::list_dir;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

// Must stay the same, byte for byte, as the program's own usage text; it is expected on stdout
// when asked for and on stderr after a wrong command line.
const std::string usage =
    "Usage: tavro-mkkey SOURCE KEYFILE\n  Builds the key-binding file KEYFILE from SOURCE.\n";

// The program runs inside the temporary directory, so a plain name such as "DEFAULT.KEY" lands
// there.
RunResult run(const TempDir& dir, const std::vector<std::string>& args) {
  return testing_support::run_program(MKKEY_EXE, args, dir.path());
}

TEST(MkkeyE2e, RebuildsTheSampleKeyFile) {
  TempDir dir;
  RunResult r = run(dir, {SAMPLE_DIR "/default-keys.txt", "DEFAULT.KEY"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // Success is silent on both streams; joining them checks the two at once.
  EXPECT_EQ(r.out + r.err, "");
  std::optional<std::string> made = read_file(dir / "DEFAULT.KEY");
  std::optional<std::string> committed = read_file(SAMPLE_DIR "/DEFAULT.KEY");
  ASSERT_TRUE(made && committed);
  EXPECT_TRUE(bytes_equal(*committed, *made));
}

// With two words, "--version" is a source file that the fresh directory does not hold, hence the
// failure to open it. In no case may the run create a file.
TEST(MkkeyE2e, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {{}, 1, "", usage},
      {{"only-one"}, 1, "", usage},
      {{"a", "b", "c"}, 1, "", usage},
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"/?"}, 0, usage, ""},
      {{"--version"}, 0, "tavro-mkkey (TAVRO tools) " TAVRO_VERSION "\n", ""},
      {{"--version", "DEFAULT.KEY"}, 1, "", "tavro-mkkey: cannot open '--version'\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    RunResult r = run(dir, c.args);
    std::string args;
    for (const std::string& a : c.args) args += " " + a;
    EXPECT_EQ(r.exit_status, c.status) << args;
    EXPECT_EQ(r.out, c.out) << args;
    EXPECT_EQ(r.err, c.err) << args;
    EXPECT_TRUE(list_dir(dir.path()).empty()) << args;
  }
}

// The three cases stop the program at different steps: opening the source, compiling it, and
// creating the key file.
TEST(MkkeyE2e, FailuresLeaveNoKeyFile) {
  struct Case {
    std::string source;  // written to keys.txt unless empty
    std::string key_file;
    std::string err_start;
  };
  const std::vector<Case> cases = {
      {"", "DEFAULT.KEY", "tavro-mkkey: cannot open 'keys.txt'"},
      {"version 2\n999 <Up>\n", "DEFAULT.KEY", "tavro-mkkey: keys.txt, "},
      {"version 2\n257 <Up>\n", "no-such-dir/DEFAULT.KEY",
       "tavro-mkkey: cannot create 'no-such-dir/DEFAULT.KEY'"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // An empty source leaves keys.txt out altogether, which is what makes the first case fail at
    // opening.
    if (!c.source.empty()) write_file(dir / "keys.txt", c.source);
    std::vector<std::string> before = list_dir(dir.path());
    RunResult r = run(dir, {"keys.txt", c.key_file});
    EXPECT_EQ(r.exit_status, 1) << c.err_start;
    // A search that may match only at position 0, so it tests how the message begins. What
    // follows, such as the fault's line or the system's reason, is left open.
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    // Compared with the listing taken before the run, since keys.txt itself is there in two of the
    // cases.
    EXPECT_EQ(list_dir(dir.path()), before) << c.err_start;
  }
}

// A key file that cannot be written whole keeps the older one, and one
// written anew keeps its permission bits; nothing else is left.
TEST(MkkeyE2e, TheOldKeyFileStaysUntilTheNewOneIsWhole) {
  const std::string old_keys = "the older key file";
  if (testing_support::file_size_limit_supported()) {
    TempDir dir;
    write_file(dir / "DEFAULT.KEY", old_keys);
    // The limit of 10 bytes lets the source compile and the output open, and makes the writing
    // fail.
    RunResult r =
        testing_support::run_program(MKKEY_EXE, {SAMPLE_DIR "/default-keys.txt", "DEFAULT.KEY"},
                                     dir.path(), {.stdin_data = "", .file_size_limit = 10});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "tavro-mkkey: cannot write 'DEFAULT.KEY'\n");
    EXPECT_EQ(read_file(dir / "DEFAULT.KEY"), old_keys);
    // The listing also shows that no half-written file is left beside the old one.
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"DEFAULT.KEY"});
  }
  {
    TempDir dir;
    // These are the numbers of Linux's /dev/full, where every write fails for want of space. Where
    // the device cannot be made, this part is skipped.
    if (auto full = testing_support::make_device(dir / "full", 1, 7)) {
      RunResult r = run(dir, {SAMPLE_DIR "/default-keys.txt", "full"});
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.err, "tavro-mkkey: cannot write 'full'\n");
      EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"full"});
    }
  }
#ifndef _WIN32
  TempDir dir;
  write_file(dir / "DEFAULT.KEY", old_keys);
  // Readable and writable by the owner alone, which differs from what a new file gets under the
  // usual umask, so lost permission bits would show.
  fs::permissions(dir / "DEFAULT.KEY", fs::perms::owner_read | fs::perms::owner_write);
  RunResult r = run(dir, {SAMPLE_DIR "/default-keys.txt", "DEFAULT.KEY"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(fs::status(dir / "DEFAULT.KEY").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // Shows that the file really was replaced; an untouched one would pass the permission check too.
  EXPECT_NE(read_file(dir / "DEFAULT.KEY"), old_keys);
#endif
}

}  // namespace
