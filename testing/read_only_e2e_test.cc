// An output that the user may not write, for every program that replaces
// one: an ordinary user's own file without its write bit is refused as DOS
// refuses to open a read-only file, with the program's own message for an
// output it cannot open, and nothing in the directory changes. Root, who
// may write any file, replaces it as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : testing_support::list_dir(dir)) {
    files[name] = read_file(dir / name).value_or("<unreadable>");
  }
  return files;
}

void copy_example(const char* dir, const std::string& name, const fs::path& to) {
  fs::copy_file(fs::path(dir) / name, to, fs::copy_options::overwrite_existing);
}

struct Case {
  const char* what;
  std::string exe;
  std::vector<std::string> args;
  std::string stdin_data;
  std::function<void(const fs::path&)> setup;
  std::string output;  // the file made read-only
  std::string out, err;
  int status;
};

std::vector<Case> cases() {
  return {
      {"CHUNKER MERGE over its target",
       CHUNKER_EXE,
       {"MERGE", "T.TXT"},
       "",
       [](const fs::path& d) {
         write_file(d / "T.001", "first\r\n");
         write_file(d / "T.002", "second\r\n");
         write_file(d / "T.TXT", "the old text\r\n");
       },
       "T.TXT",
       "\nERROR: could not open 'T.TXT' for write\n\n",
       "",
       1},
      {"MCVT over DEFAULT.MAC",
       MCVT_EXE,
       {"default.m"},
       "",
       [](const fs::path& d) {
         copy_example(MCVT_EXAMPLES, "DEFAULT.M", d / "default.m");
         write_file(d / "DEFAULT.MAC", "the old macros");
       },
       "DEFAULT.MAC",
       "\ncould not open file for write\n",
       "",
       1},
      {"refbook over MANUAL.REF",
       REFBOOK_EXE,
       {},
       "60\n",
       [](const fs::path& d) {
         copy_example(REFBOOK_EXAMPLES, "ONLINE.HLP", d / "ONLINE.HLP");
         copy_example(REFBOOK_EXAMPLES, "DEFAULT.KEY", d / "DEFAULT.KEY");
         write_file(d / "MANUAL.REF", "the old manual\r\n");
       },
       "MANUAL.REF",
       "",
       "could not open 'MANUAL.REF' for write\n",
       1},
      {"tavro-mkkey over a key file",
       MKKEY_EXE,
       {"keys.txt", "MY.KEY"},
       "",
       [](const fs::path& d) {
         copy_example(REFBOOK_EXAMPLES, "default-keys.txt", d / "keys.txt");
         write_file(d / "MY.KEY", "the old bindings");
       },
       "MY.KEY",
       "",
       "tavro-mkkey: cannot create 'MY.KEY'\n",
       1},
      {"ref2pdf over a PDF",
       REF2PDF_EXE,
       {"X.TXT"},
       "",
       [](const fs::path& d) {
         write_file(d / "X.TXT", "a line\r\n");
         write_file(d / "X.PDF", "%PDF-1.4 the old one\n");
       },
       "X.PDF",
       "writing X.PDF...\n",
       "could not write 'X.PDF': Permission denied\n",
       1},
  };
}

TEST(ReadOnlyOutput, AnOrdinaryUserIsRefusedAndNothingChanges) {
  if (!testing_support::second_user_supported()) GTEST_SKIP() << "no second user here";
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.setup(dir.path());
    fs::permissions(dir / c.output,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    testing_support::give_to_second_user(dir.path());
    const auto before = snapshot(dir.path());
    RunOptions options;
    options.stdin_data = c.stdin_data;
    options.as_second_user = true;
    RunResult r = testing_support::run_program(c.exe, c.args, dir.path(), options);
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(snapshot(dir.path()), before);

    // Given its write bit back, the same user's run replaces it.
    fs::permissions(dir / c.output, fs::perms::owner_write, fs::perm_options::add);
    r = testing_support::run_program(c.exe, c.args, dir.path(), options);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_NE(read_file(dir / c.output), before.at(c.output));
  }
}

TEST(ReadOnlyOutput, RootReplacesItAsBefore) {
  if (!testing_support::second_user_supported()) GTEST_SKIP() << "the tests do not run as root";
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.setup(dir.path());
    const fs::perms read_only =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(dir / c.output, read_only);
    const std::string old = *read_file(dir / c.output);
    RunOptions options;
    options.stdin_data = c.stdin_data;
    RunResult r = testing_support::run_program(c.exe, c.args, dir.path(), options);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_NE(read_file(dir / c.output), old);
    // The new file takes the old one's place with its permission bits.
    EXPECT_EQ(fs::status(dir / c.output).permissions() & fs::perms::all, read_only);
  }
}

// refbook --pdf over a MANUAL.PDF the user may not write: the PDF is
// refused as one that cannot be written, and since the pair goes in place
// only whole, the older MANUAL.REF stays beside it.
TEST(ReadOnlyOutput, RefbookPdfKeepsThePairWhenThePdfIsReadOnly) {
  if (!testing_support::second_user_supported()) GTEST_SKIP() << "no second user here";
  TempDir dir;
  for (const char* name : {"ONLINE.HLP", "DEFAULT.KEY"}) {
    copy_example(REFBOOK_EXAMPLES, name, dir / name);
  }
  write_file(dir / "MANUAL.REF", "the old manual\r\n");
  write_file(dir / "MANUAL.PDF", "%PDF-1.4 the old one\n");
  fs::permissions(dir / "MANUAL.PDF",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  testing_support::give_to_second_user(dir.path());
  const auto before = snapshot(dir.path());
  RunOptions options;
  options.stdin_data = "60\n";
  options.as_second_user = true;
  RunResult r = testing_support::run_program(REFBOOK_EXE, {"--pdf"}, dir.path(), options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(r.err.ends_with("could not write 'MANUAL.PDF': Permission denied\n")) << r.err;
  EXPECT_EQ(snapshot(dir.path()), before);
}

}  // namespace
