// MCVT run as a user runs it, in a fresh directory, with every byte of its
// console output and of the files it leaves compared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "mcvt/macro_fixtures.h"
#include "testing/testing.h"

namespace mcvt {
namespace {

namespace fs = std::filesystem;
using fixtures::kBanner;
using fixtures::macro_file;
using fixtures::name_field;
using fixtures::word;
using fixtures::words;
using testing_support::bytes_equal;
using testing_support::read_file;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

using Tree = std::map<std::string, std::string>;

// Everything under dir: files by contents, directories and links marked.
Tree snapshot(const fs::path& dir) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().lexically_relative(dir).generic_string();
    if (it->is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[name] = "(directory)";
    } else {
      tree[name] = *read_file(it->path());
    }
  }
  return tree;
}

RunResult mcvt(const TempDir& t, const std::vector<std::string>& args,
               const RunOptions& options = {}) {
  RunResult r = testing_support::run_program(PROG_EXE, args, t.path(), options);
  EXPECT_EQ(r.err, "");
  return r;
}

const std::string kDemoText = "<macro=A><name=demo>\r\nhi<up><enter>\r\n";
const std::string kDemoMac = macro_file(2, {{0, "demo", {'h', 'i', 257, 263}}});
const std::string kDemoExpanded = kBanner + "<macro=A><name=demo>\r\nhi<up><enter>\r\n\r\n";

TEST(McvtRun, TheDemoMacroBothWays) {
  TempDir t;
  write_file(t / "DEMO.M", kDemoText);
  RunResult r = mcvt(t, {"DEMO.M"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "\nwriting demo.mac...\nconversion successful.\n");
  EXPECT_EQ(snapshot(t.path()), (Tree{{"DEMO.M", kDemoText}, {"demo.mac", kDemoMac}}));

  // The lowered output name finds the text of another case and replaces it.
  r = mcvt(t, {"Demo.Mac"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "\nwriting demo.m...\nconversion successful.\n");
  Tree after = snapshot(t.path());
  EXPECT_EQ(after.size(), 2u);
  EXPECT_TRUE(bytes_equal(kDemoExpanded, after["DEMO.M"]));
  EXPECT_EQ(after["demo.mac"], kDemoMac);
}

TEST(McvtRun, UpperCaseNamesWriteBesideTheirFile) {
  TempDir t;
  fs::create_directory(t / "Macros");
  write_file(t / "Macros" / "DEFAULT.MAC", kDemoMac);
  RunResult r = mcvt(t, {"MACROS\\DEFAULT.MAC"});
  EXPECT_EQ(r.out, "\nwriting macros\\default.m...\nconversion successful.\n");
  EXPECT_EQ(snapshot(t.path()), (Tree{{"Macros", "(directory)"},
                                      {"Macros/DEFAULT.MAC", kDemoMac},
                                      {"Macros/default.m", kDemoExpanded}}));
}

const std::string kUsage =
    "\n  \xFE converts TAVRO macro files into ASCII text files\n"
    "  \xFE converts ASCII text files into TAVRO macro files\n\n"
    "Example 1:  MCVT DEFAULT.MAC\n"
    "  will create a file called DEFAULT.M with all the macros defined in\n"
    "  DEFAULT.MAC expanded into readable form.  Edit this file to create\n"
    "  new macros, or change those already written.  Then...\n\n"
    "Example 2:  MCVT DEFAULT.M\n"
    "  will create a file called DEFAULT.MAC which is suitable for use by\n"
    "  TAVRO.  The new macro file will reflect the changes made within the\n"
    "  DEFAULT.M file.\n\n"
    "Example 3:  MCVT -C\n"
    "  will create a file called CHART.TXT with a list of all recognized\n"
    "  command names.  This chart can be used for reference when editing\n"
    "  or creating .M files.\n";

TEST(McvtRun, UsageEndsWithStatusOne) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"readme.txt"}}) {
    TempDir t;
    RunResult r = mcvt(t, args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(bytes_equal(kUsage, r.out));
    EXPECT_TRUE(snapshot(t.path()).empty());
  }
}

TEST(McvtRun, TheChart) {
  for (const char* arg : {"-c", "-C"}) {
    TempDir t;
    RunResult r = mcvt(t, {arg, "extra"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "\ncommand strings written to CHART.TXT\n");
    std::string chart = *read_file(t / "CHART.TXT");
    std::vector<std::string> lines;
    for (std::size_t at = 0, nl; (nl = chart.find("\r\n", at)) != std::string::npos; at = nl + 2) {
      lines.push_back(chart.substr(at, nl - at));
    }
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(chart.size(), chart.rfind("\r\n") + 2);
    EXPECT_EQ(lines[1], "                TAVRO Text Editor: Macro Command Strings");
    EXPECT_EQ(lines[3], "<*>                     <find next>             <ruler>");
    EXPECT_EQ(lines[49], "<find close mate>       <right>                 <zoom current window>");
    EXPECT_EQ(testing_support::list_dir(t.path()), std::vector<std::string>{"CHART.TXT"});
  }
}

TEST(McvtRun, ChartThatCannotBeWritten) {
  {
    TempDir t;
    fs::create_directory(t / "CHART.TXT");
    RunResult r = mcvt(t, {"-c"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "could not open for write: CHART.TXT\n");
    EXPECT_EQ(snapshot(t.path()), (Tree{{"CHART.TXT", "(directory)"}}));
  }
  if (access("/dev/full", W_OK) == 0) {
    TempDir t;
    fs::create_symlink("/dev/full", t / "CHART.TXT");
    RunResult r = mcvt(t, {"-c"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "could not write to: CHART.TXT\n");
    EXPECT_EQ(snapshot(t.path()), (Tree{{"CHART.TXT", "-> /dev/full"}}));
  }
  if (testing_support::file_size_limit_supported()) {
    TempDir t;
    RunResult r = mcvt(t, {"-c"}, {.stdin_data = "", .file_size_limit = 1000});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "could not write to: CHART.TXT\n");
  }
}

// The expansion of x.mac beside an x.m the user has edited: every failure
// prints its message and leaves both files as they were, and nothing else.
TEST(McvtRun, FailedExpansionsKeepTheUsersText) {
  const std::string edited = "<macro=A><name=mine>\r\nmy own edits\r\n";
  struct Case {
    const char* what;
    std::string mac;
    std::string out;
  } cases[] = {
      {"empty file", "", "invalid macro file format\n"},
      {"version 3", word(3) + word(0), "invalid macro file format\n"},
      {"index 27", macro_file(2, {{0, "a", {'a'}}, {27, "b", {'b'}}}), ""},
      {"index -1", macro_file(2, {{-1, "a", {'a'}}}), ""},
      {"code 429", macro_file(2, {{0, "a", {'a', 429, 'b', 1000}}}), "invalid command code 429\n"},
  };
  for (const auto& c : cases) {
    TempDir t;
    write_file(t / "x.mac", c.mac);
    write_file(t / "x.m", edited);
    Tree before = snapshot(t.path());
    RunResult r = mcvt(t, {"x.mac"});
    EXPECT_EQ(r.exit_status, 0) << c.what;
    EXPECT_EQ(r.out, "\nwriting x.m...\n" + c.out) << c.what;
    EXPECT_EQ(snapshot(t.path()), before) << c.what;
  }
}

TEST(McvtRun, ExpansionThatCannotStart) {
  {
    TempDir t;
    RunResult r = mcvt(t, {"missing.mac"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "\ncould not open file for read\n");
    EXPECT_TRUE(snapshot(t.path()).empty());
  }
  {
    TempDir t;
    write_file(t / "x.mac", kDemoMac);
    fs::create_directory(t / "X.M");
    Tree before = snapshot(t.path());
    RunResult r = mcvt(t, {"x.mac"});
    EXPECT_EQ(r.out, "\ncould not open file for write\n");
    EXPECT_EQ(snapshot(t.path()), before);
  }
  if (testing_support::symlinks_supported()) {
    // A link into a directory that does not exist.
    TempDir t;
    write_file(t / "x.mac", kDemoMac);
    fs::create_symlink("nowhere/x.m", t / "x.m");
    Tree before = snapshot(t.path());
    RunResult r = mcvt(t, {"x.mac"});
    EXPECT_EQ(r.out, "\ncould not open file for write\n");
    EXPECT_EQ(snapshot(t.path()), before);
  }
}

// 27 macros of 500 codes: about 100 kB of text.
std::string large_macro_file() {
  std::vector<fixtures::Record> records;
  for (int i = 0; i < 27; ++i) records.push_back({i, "big", std::vector<int>(500, 263)});
  return macro_file(2, records);
}

TEST(McvtRun, ADiskThatFillsUpKeepsTheOldFiles) {
  if (!testing_support::file_size_limit_supported()) GTEST_SKIP() << "no file-size limit here";
  {
    TempDir t;
    write_file(t / "x.mac", large_macro_file());
    write_file(t / "x.m", "my edited text");
    Tree before = snapshot(t.path());
    RunResult r = mcvt(t, {"x.mac"}, {.stdin_data = "", .file_size_limit = 20000});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "\nwriting x.m...\nerror writing to file\n");
    EXPECT_EQ(snapshot(t.path()), before);
  }
  {
    TempDir t;
    std::string text;
    for (int m = 0; m < 26; ++m) text += "<macro=A><name=m>\r\n" + std::string(400, 'k') + "\r\n";
    write_file(t / "x.m", text);
    write_file(t / "x.mac", "old macros");
    Tree before = snapshot(t.path());
    RunResult r = mcvt(t, {"x.m"}, {.stdin_data = "", .file_size_limit = 5000});
    EXPECT_EQ(r.out, "\nwriting x.mac...\nerror writing to file\n");
    EXPECT_EQ(snapshot(t.path()), before);
  }
}

TEST(McvtRun, ExpansionOfAFileCutShort) {
  TempDir t;
  write_file(t / "x.mac", kDemoMac + word(1) + "par");
  RunResult r = mcvt(t, {"x.mac"});
  EXPECT_EQ(r.out, "\nwriting x.m...\nconversion successful.\n");
  EXPECT_TRUE(
      bytes_equal(kDemoExpanded + "<macro=B><name=par>\r\n\r\n\r\n", *read_file(t / "x.m")));
}

TEST(McvtRun, FailedCompilationsKeepTheOldMacroFile) {
  std::string head = "* my macros\r\n<macro=A><name=m>\r\n";
  std::string many;
  for (int m = 0; m < 27; ++m) many += "<macro=A><name=m>\r\n";
  struct Case {
    const char* what;
    std::string text;
    std::string out;
  } cases[] = {
      {"unknown name", head + "ab\r\n<ented>", "Line 4: unrecognized command: <ented>\n"},
      {"Ctrl-Z at the end", head + "ab\r\n\x1A", "Line 4: unrecognized command: \x1A\n"},
      {"too many macros", many + "z", "Line 28: too many macro definitions\n"},
      {"too many codes", head + std::string(502, 'c'), "Line 3: maximum macro length exceeded\n"},
  };
  for (const auto& c : cases) {
    TempDir t;
    write_file(t / "x.m", c.text);
    write_file(t / "X.MAC", "old macros");
    Tree before = snapshot(t.path());
    RunResult r = mcvt(t, {"x.m"});
    EXPECT_EQ(r.exit_status, 0) << c.what;
    EXPECT_EQ(r.out, "\nwriting x.mac...\n" + c.out) << c.what;
    EXPECT_EQ(snapshot(t.path()), before) << c.what;
  }
}

TEST(McvtRun, CompilationThatCannotStart) {
  {
    TempDir t;
    RunResult r = mcvt(t, {"missing.m"});
    EXPECT_EQ(r.out, "\ncould not open file for read\n");
    EXPECT_TRUE(snapshot(t.path()).empty());
  }
  {
    TempDir t;
    write_file(t / "x.m", kDemoText);
    write_file(t / "x.mac", "old macros");
    fs::create_directory(t / "MCVT___.TMP");
    Tree before = snapshot(t.path());
    RunResult r = mcvt(t, {"x.m"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "\ncould not open file for write\n");
    EXPECT_EQ(snapshot(t.path()), before);
  }
}

TEST(McvtRun, ARenameThatFailsKeepsTheNewMacrosInTheTemporaryFile) {
  TempDir t;
  write_file(t / "x.m", kDemoText);
  fs::create_directory(t / "x.mac");
  RunResult r = mcvt(t, {"x.m"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "\nwriting x.mac...\ncould not rename MCVT___.TMP to x.mac\n");
  EXPECT_EQ(snapshot(t.path()),
            (Tree{{"MCVT___.TMP", kDemoMac}, {"x.m", kDemoText}, {"x.mac", "(directory)"}}));
}

TEST(McvtRun, APlantedTemporaryLinkIsNotWrittenThrough) {
  if (!testing_support::symlinks_supported()) GTEST_SKIP() << "no symbolic links here";
  TempDir t;
  write_file(t / "x.m", kDemoText);
  write_file(t / "victim", "precious");
  fs::create_symlink("victim", t / "MCVT___.TMP");
  RunResult r = mcvt(t, {"x.m"});
  EXPECT_EQ(r.out, "\nwriting x.mac...\nconversion successful.\n");
  EXPECT_EQ(snapshot(t.path()),
            (Tree{{"victim", "precious"}, {"x.m", kDemoText}, {"x.mac", kDemoMac}}));
}

TEST(McvtRun, LinkedOutputsAreReplacedAtTheirTargets) {
  if (!testing_support::symlinks_supported()) GTEST_SKIP() << "no symbolic links here";
  TempDir t;
  fs::create_directory(t / "keep");
  write_file(t / "keep" / "real.m", "old text");
  write_file(t / "keep" / "real.mac", kDemoMac);
  fs::create_symlink("keep/real.m", t / "x.m");
  fs::create_symlink("keep/real.mac", t / "x.mac");

  RunResult r = mcvt(t, {"x.mac"});
  EXPECT_EQ(r.out, "\nwriting x.m...\nconversion successful.\n");
  EXPECT_EQ(snapshot(t.path()), (Tree{{"keep", "(directory)"},
                                      {"keep/real.m", kDemoExpanded},
                                      {"keep/real.mac", kDemoMac},
                                      {"x.m", "-> keep/real.m"},
                                      {"x.mac", "-> keep/real.mac"}}));

  write_file(t / "keep" / "real.m", "<macro=B><name=new>z");
  r = mcvt(t, {"x.m"});
  EXPECT_EQ(r.out, "\nwriting x.mac...\nconversion successful.\n");
  EXPECT_EQ(snapshot(t.path()),
            (Tree{{"keep", "(directory)"},
                  {"keep/real.m", "<macro=B><name=new>z"},
                  {"keep/real.mac", word(2) + word(1) + name_field("new", 21) + words({'z', 0})},
                  {"x.m", "-> keep/real.m"},
                  {"x.mac", "-> keep/real.mac"}}));
}

TEST(McvtRun, LongNamesHaveNoLimit) {
  TempDir t;
  std::string dir = std::string(60, 'd') + "/" + std::string(70, 'e');
  fs::create_directories(t / dir);
  std::string base = dir + "/" + std::string(100, 'n');
  write_file(t / (base + ".m"), kDemoText);
  RunResult r = mcvt(t, {base + ".m"});
  EXPECT_EQ(r.out, "\nwriting " + base + ".mac...\nconversion successful.\n");
  EXPECT_EQ(read_file(t / (base + ".mac")), kDemoMac);
  fs::remove(t / (base + ".m"));
  r = mcvt(t, {base + ".mac"});
  EXPECT_EQ(r.out, "\nwriting " + base + ".m...\nconversion successful.\n");
  EXPECT_EQ(read_file(t / (base + ".m")), kDemoExpanded);
}

// The bundled sample's macro file is what MCVT makes of its text.
TEST(McvtRun, TheSampleMacroFileIsCompiledFromItsText) {
  TempDir t;
  fs::copy_file(fs::path(EXAMPLES_DIR) / "DEFAULT.M", t / "DEFAULT.M");
  RunResult r = mcvt(t, {"DEFAULT.M"});
  EXPECT_EQ(r.out, "\nwriting default.mac...\nconversion successful.\n");
  auto want = read_file(fs::path(EXAMPLES_DIR) / "DEFAULT.MAC");
  ASSERT_TRUE(want);
  EXPECT_TRUE(bytes_equal(*want, *read_file(t / "default.mac")));
}

}  // namespace
}  // namespace mcvt
