// The real tavro-mkkey program, run as a user runs it: the sample's key
// file rebuilt byte for byte, its command line, and its failures, which
// must leave no key file behind.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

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

const std::string usage =
    "Usage: tavro-mkkey SOURCE KEYFILE\n  Builds the key-binding file KEYFILE from SOURCE.\n"
    "       tavro-mkkey --list KEYFILE\n  Writes the source of KEYFILE to standard output.\n";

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
      {{"--list"}, 1, "", usage},
      {{"--list", "a", "b"}, 1, "", usage},
      {{"--list", "DEFAULT.KEY"}, 1, "", "tavro-mkkey: cannot open 'DEFAULT.KEY'\n"},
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

// The sample's key file listed, edited as text and built again, as a user
// whose bindings were made in the editor would.
TEST(MkkeyE2e, ListsAKeyFileAsTheSourceThatBuildsIt) {
  TempDir dir;
  RunResult listed = run(dir, {"--list", SAMPLE_DIR "/DEFAULT.KEY"});
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.out.rfind("version 2\n257  <Up> <Ctrl E>   # up\n", 0), 0u) << listed.out;
  EXPECT_TRUE(list_dir(dir.path()).empty());

  write_file(dir / "keys.txt", listed.out);
  RunResult built = run(dir, {"keys.txt", "NEW.KEY"});
  EXPECT_EQ(built.exit_status, 0) << built.err;
  EXPECT_TRUE(bytes_equal(*read_file(SAMPLE_DIR "/DEFAULT.KEY"), *read_file(dir / "NEW.KEY")));

  // One more key for "up", by a number that has no name.
  std::string edited = listed.out;
  edited.replace(edited.find("<Ctrl E>"), 8, "<Ctrl E> 258");
  write_file(dir / "keys.txt", edited);
  ASSERT_EQ(run(dir, {"keys.txt", "NEW.KEY"}).exit_status, 0);
  RunResult again = run(dir, {"--list", "NEW.KEY"});
  EXPECT_EQ(again.exit_status, 0);
  EXPECT_EQ(again.out, edited);
}

TEST(MkkeyE2e, ListRefusesFilesRefbookDoesNotRead) {
  struct Case {
    std::string bytes;
    std::string err;
  } cases[] = {
      {"", "tavro-mkkey: OLD.KEY, not a key-binding file: it holds fewer than two bytes\n"},
      {"\x02", "tavro-mkkey: OLD.KEY, not a key-binding file: it holds fewer than two bytes\n"},
      {std::string("\x01\x00\x48\x01", 4),
       "tavro-mkkey: OLD.KEY, not a key-binding file: its version is 1, where refbook reads 2 or "
       "3\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "OLD.KEY", c.bytes);
    RunResult r = run(dir, {"--list", "OLD.KEY"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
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

// The listing is the product of --list and --textconv: a standard output
// that fills up fails the run with the system's words, and one whose
// reader has gone (| head) ends it without a word; both end 1, so that
// "tavro-mkkey --list DEFAULT.KEY > keys.txt && ..." never goes on with an
// empty list.
TEST(MkkeyE2e, AListingThatCannotBeWrittenFailsTheRun) {
  if (!testing_support::console_faults_supported()) GTEST_SKIP() << "no closed console here";
  for (const char* mode : {"--list", "--textconv"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    testing_support::RunOptions to_gone;
    to_gone.stdout_reader_gone = true;
    RunResult gone = testing_support::run_program(MKKEY_EXE, {mode, SAMPLE_DIR "/DEFAULT.KEY"},
                                                  dir.path(), to_gone);
    EXPECT_EQ(gone.exit_status, 1);
    EXPECT_EQ(gone.err, "");
    auto full = testing_support::make_device(dir / "full", 1, 7);
    if (!full) continue;
    testing_support::RunOptions to_full;
    to_full.stdout_to = *full;
    RunResult r = testing_support::run_program(MKKEY_EXE, {mode, SAMPLE_DIR "/DEFAULT.KEY"},
                                               dir.path(), to_full);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "tavro-mkkey: could not write to standard output: No space left on device\n");
  }
}

// Building a key file over its own list would leave only the key file:
// refused, whatever name leads to the list, before anything is written.
TEST(MkkeyE2e, AKeyFileThatIsTheListItselfIsRefused) {
  struct Case {
    const char* key_file;
    const char* link;  // made to keys.txt: "hard", "symbolic" or nothing
  };
  const Case cases[] = {{"keys.txt", nullptr},
                        {"./KEYS.TXT", nullptr},
                        {"same.txt", "hard"},
                        {"soft.key", "symbolic"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key_file);
    if (c.link && std::string(c.link) == "symbolic" && !testing_support::symlinks_supported()) {
      continue;
    }
    TempDir dir;
    write_file(dir / "keys.txt", "version 2\n257 <Up>\n");
    if (c.link && std::string(c.link) == "hard")
      fs::create_hard_link(dir / "keys.txt", dir / c.key_file);
    if (c.link && std::string(c.link) == "symbolic")
      fs::create_symlink("keys.txt", dir / c.key_file);
    std::vector<std::string> before = list_dir(dir.path());
    RunResult r = run(dir, {"keys.txt", c.key_file});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tavro-mkkey: '" + std::string(c.key_file) + "' is the list itself\n");
    EXPECT_EQ(list_dir(dir.path()), before);
    EXPECT_EQ(read_file(dir / "keys.txt"), "version 2\n257 <Up>\n");
  }
}

// --textconv, for git: a good key file lists as --list lists it; a damaged
// one gives the line that says why, and ends 0 so that git goes on; a file
// that is not there is still an error.
TEST(MkkeyE2e, TextconvListsEveryKeyFileGitMayHold) {
  TempDir dir;
  RunResult listed = run(dir, {"--list", SAMPLE_DIR "/DEFAULT.KEY"});
  ASSERT_EQ(listed.exit_status, 0);
  RunResult conv = run(dir, {"--textconv", SAMPLE_DIR "/DEFAULT.KEY"});
  EXPECT_EQ(conv.exit_status, 0);
  EXPECT_EQ(conv.out, listed.out);
  EXPECT_EQ(conv.err, "");

  struct Case {
    std::string bytes;
    std::string out;
  } cases[] = {
      {"\x02",
       "# damaged: tavro-mkkey: OLD.KEY, not a key-binding file: it holds fewer than two "
       "bytes\n"},
      {std::string("\x01\x00\x48\x01", 4),
       "# damaged: tavro-mkkey: OLD.KEY, not a key-binding file: its version is 1, where refbook "
       "reads 2 or 3\n"},
  };
  for (const Case& c : cases) {
    write_file(dir / "OLD.KEY", c.bytes);
    RunResult r = run(dir, {"--textconv", "OLD.KEY"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  RunResult missing = run(dir, {"--textconv", "NONE.KEY"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "tavro-mkkey: cannot open 'NONE.KEY'\n");
}

TEST(MkkeyE2e, OptionsTakeTheirValueAfterAnEqualsSign) {
  TempDir dir;
  RunResult spaced = run(dir, {"--list", SAMPLE_DIR "/DEFAULT.KEY"});
  for (const char* option : {"--list=", "--textconv="}) {
    RunResult r = run(dir, {option + std::string(SAMPLE_DIR "/DEFAULT.KEY")});
    EXPECT_EQ(r.exit_status, 0) << option << r.err;
    EXPECT_EQ(r.out, spaced.out) << option;
  }
  RunResult extra = run(dir, {"--list=" SAMPLE_DIR "/DEFAULT.KEY", "more"});
  EXPECT_EQ(extra.exit_status, 1);
  EXPECT_EQ(extra.err, usage);
}

#ifndef _WIN32
// Stopped while it reads (a source on a FIFO that never ends), the run
// ends by the signal, says nothing, and writes nothing: the old key file
// stays and no temporary file is left.
TEST(MkkeyE2e, StoppedWhileItReadsItEndsByTheSignal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool listing : {false, true}) {
      SCOPED_TRACE(std::to_string(sig) + (listing ? " --list" : " build"));
      TempDir dir;
      ASSERT_EQ(::mkfifo((dir / "src.txt").c_str(), 0600), 0);
      write_file(dir / "DEFAULT.KEY", "the older key file");
      int writer = ::open((dir / "src.txt").c_str(), O_RDWR | O_CLOEXEC);  // never ends
      ASSERT_GE(writer, 0);
      ASSERT_TRUE(::write(writer, "version 2\n", 10) == 10);
      testing_support::RunOptions options;
      options.signal_at = testing_support::RunOptions::SignalAt{.signal = sig, .after = ""};
      std::vector<std::string> args = listing ? std::vector<std::string>{"--list", "src.txt"}
                                              : std::vector<std::string>{"src.txt", "DEFAULT.KEY"};
      RunResult r = testing_support::run_program(MKKEY_EXE, args, dir.path(), options);
      ::close(writer);
      EXPECT_EQ(r.signal, sig);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(read_file(dir / "DEFAULT.KEY"), "the older key file");
      EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"DEFAULT.KEY", "src.txt"}));
    }
  }
}
#endif
