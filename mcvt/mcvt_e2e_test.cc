// MCVT run as a user runs it, in a fresh directory, with every byte of its
// console output and of the files it leaves compared.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <unistd.h>

#include <cctype>
#include <map>
#include <string>
#include <thread>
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
  // A sorted map, so two snapshots compare equal whatever order the directory was walked in.
  // Comparing whole trees also catches files that should not be there, such as a leftover
  // temporary file.
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    // Names are relative to the directory and use '/' on each host, so expected trees can be
    // written as "Macros/default.m" even where the path separator differs.
    std::string name = it->path().lexically_relative(dir).generic_string();
    // Links are asked for first, since the directory and device checks follow a link and would
    // report its target. The walk does not enter linked directories either.
    if (it->is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[name] = "(directory)";
    } else if (it->is_character_file()) {
      // A device is only marked, not read: its contents mean nothing here, and some devices
      // deliver bytes without end.
      tree[name] = "(device)";
    } else {
      tree[name] = *read_file(it->path());
    }
  }
  return tree;
}

RunResult mcvt(const TempDir& t, const std::vector<std::string>& args,
               const RunOptions& options = {}) {
  // Runs the program with the test's directory as its current one. Conversions, chart and usage
  // print to standard output, so standard error must stay empty; tests that expect messages there
  // call run_program themselves.
  RunResult r = testing_support::run_program(PROG_EXE, args, t.path(), options);
  EXPECT_EQ(r.err, "");
  return r;
}

const std::string kDemoText = "<macro=A><name=demo>\r\nhi<up><enter>\r\n";
const std::string kDemoMac = macro_file(2, {{0, "demo", {'h', 'i', 257, 263}}});
// Not the same as the text it was compiled from: expansion adds the banner in front and a blank
// line after the macro. The line ends of the text leave no codes in the macro file, which holds
// just h, i, 257 and 263.
const std::string kDemoExpanded = kBanner + "<macro=A><name=demo>\r\nhi<up><enter>\r\n\r\n";

TEST(McvtRun, TheDemoMacroBothWays) {
  TempDir t;
  write_file(t / "DEMO.M", kDemoText);
  RunResult r = mcvt(t, {"DEMO.M"});
  EXPECT_EQ(r.exit_status, 0);
  // The input was named DEMO.M, but the output name is lowered and, with no older macro file to
  // find, is created as demo.mac.
  EXPECT_EQ(r.out, "\nwriting demo.mac...\nconversion successful.\n");
  EXPECT_EQ(snapshot(t.path()), (Tree{{"DEMO.M", kDemoText}, {"demo.mac", kDemoMac}}));

  // The lowered output name finds the text of another case and replaces it.
  r = mcvt(t, {"Demo.Mac"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "\nwriting demo.m...\nconversion successful.\n");
  Tree after = snapshot(t.path());
  // The count comes before the lookups because the map's [] adds an empty entry for a name it
  // lacks. Two entries mean that DEMO.M was replaced under its old spelling, with no demo.m beside
  // it.
  EXPECT_EQ(after.size(), 2u);
  EXPECT_TRUE(bytes_equal(kDemoExpanded, after["DEMO.M"]));
  EXPECT_EQ(after["demo.mac"], kDemoMac);
}

TEST(McvtRun, UpperCaseNamesWriteBesideTheirFile) {
  TempDir t;
  fs::create_directory(t / "Macros");
  write_file(t / "Macros" / "DEFAULT.MAC", kDemoMac);
  RunResult r = mcvt(t, {"MACROS\\DEFAULT.MAC"});
  // The path is printed lowered and with its backslash, while the directory keeps its name Macros
  // on disk. No text file existed there, so the new one gets the lowered name.
  EXPECT_EQ(r.out, "\nwriting macros\\default.m...\nconversion successful.\n");
  EXPECT_EQ(snapshot(t.path()), (Tree{{"Macros", "(directory)"},
                                      {"Macros/DEFAULT.MAC", kDemoMac},
                                      {"Macros/default.m", kDemoExpanded}}));
}

// The usage text byte for byte. The space after \xFE also ends the hex escape: with the 'c' of
// "converts" directly behind it, C++ would take that letter as another hex digit.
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
  // No name at all and a name of neither kind are both treated as wrong use. The same introduction
  // printed on request by --help ends with 0 instead, as HelpAndVersion checks.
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
    // The argument after -c is ignored: it is neither reported nor converted.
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
    // Unlike the success message, the chart's error messages have no empty line before them.
    EXPECT_EQ(r.out, "could not open for write: CHART.TXT\n");
    EXPECT_EQ(snapshot(t.path()), (Tree{{"CHART.TXT", "(directory)"}}));
  }
  {
    // A full device of the test's own: written in place, never replaced.
    TempDir t;
    // Creating a device node may not be possible where the test runs; this part is then passed
    // over without failing.
    if (testing_support::make_device(t / "full", 1, 7)) {
      fs::create_symlink("full", t / "CHART.TXT");
      RunResult r = mcvt(t, {"-c"});
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.out, "could not write to: CHART.TXT\n");
      // The link still points to the device and the device is still one, with no regular file put
      // in the place of either.
      EXPECT_EQ(snapshot(t.path()), (Tree{{"CHART.TXT", "-> full"}, {"full", "(device)"}}));
    }
  }
  if (testing_support::file_size_limit_supported()) {
    TempDir t;
    // The limit acts on files the child writes. The chart does not fit into 1000 bytes, so the
    // file opens but the writing fails, which gives a different message from the directory case
    // above.
    RunResult r = mcvt(t, {"-c"}, {.stdin_data = "", .file_size_limit = 1000});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "could not write to: CHART.TXT\n");
  }
}

// The expansion of x.mac beside an x.m the user has edited: every failure
// prints its message and leaves both files as they were, and nothing else.
TEST(McvtRun, FailedExpansionsKeepTheUsersText) {
  // Valid macro text, as a user might have it after editing an earlier expansion; losing it to a
  // failed run is what the cases below rule out.
  const std::string edited = "<macro=A><name=mine>\r\nmy own edits\r\n";
  struct Case {
    const char* what;
    std::string mac;
    std::string out;
  } cases[] = {
      {"empty file", "", "invalid macro file format\n"},
      {"version 3", word(3) + word(0), "invalid macro file format\n"},
      {"index 27", macro_file(2, {{0, "a", {'a'}}, {27, "b", {'b'}}}), "invalid macro index 27\n"},
      {"index -1", macro_file(2, {{-1, "a", {'a'}}}), "invalid macro index -1\n"},
      {"code 429", macro_file(2, {{0, "a", {'a', 429, 'b', 1000}}}), "invalid command code 429\n"},
  };
  for (const auto& c : cases) {
    TempDir t;
    write_file(t / "x.mac", c.mac);
    write_file(t / "x.m", edited);
    // Taken after both files are written and before the run, so the comparison at the end covers
    // contents, names and the absence of a temporary file at once.
    Tree before = snapshot(t.path());
    RunResult r = mcvt(t, {"x.mac"});
    EXPECT_EQ(r.exit_status, 1) << c.what;
    EXPECT_EQ(r.out, "\nwriting x.m...\n" + c.out) << c.what;
    EXPECT_EQ(snapshot(t.path()), before) << c.what;
  }
}

TEST(McvtRun, ExpansionThatCannotStart) {
  {
    TempDir t;
    RunResult r = mcvt(t, {"missing.mac"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "\ncould not open file for read\n");
    EXPECT_TRUE(snapshot(t.path()).empty());
  }
  {
    TempDir t;
    write_file(t / "x.mac", kDemoMac);
    // The directory is spelled X.M while the output is x.m: the name is matched regardless of
    // case, so the directory stands in the way.
    fs::create_directory(t / "X.M");
    Tree before = snapshot(t.path());
    RunResult r = mcvt(t, {"x.mac"});
    // The message follows the empty line directly, without "writing x.m...", since the output
    // could not be opened.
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
    // The link's target cannot be created, and the link must not be replaced by a plain file in
    // its stead; the snapshot below still shows it.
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
    // Some 100 kB of text meet a limit of 20000 bytes, so the run fails in the middle of its
    // output. The input is larger than the limit as well, but it was written by the test, which is
    // not limited.
    RunResult r = mcvt(t, {"x.mac"}, {.stdin_data = "", .file_size_limit = 20000});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "\nwriting x.m...\nerror writing to file\n");
    EXPECT_EQ(snapshot(t.path()), before);
  }
  {
    TempDir t;
    std::string text;
    // Each macro takes 825 bytes in the macro file: index 2, name field 21, 400 codes of 2 bytes
    // and an end word of 2. The 26 of them come to far more than the 5000 bytes allowed below.
    // Using the letter A again and again is accepted.
    for (int m = 0; m < 26; ++m) text += "<macro=A><name=m>\r\n" + std::string(400, 'k') + "\r\n";
    write_file(t / "x.m", text);
    write_file(t / "x.mac", "old macros");
    Tree before = snapshot(t.path());
    RunResult r = mcvt(t, {"x.m"}, {.stdin_data = "", .file_size_limit = 5000});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "\nwriting x.mac...\nerror writing to file\n");
    EXPECT_EQ(snapshot(t.path()), before);
  }
}

TEST(McvtRun, ExpansionOfAFileCutShort) {
  TempDir t;
  // A whole file followed by the start of a second record: index 1, so letter B, and three bytes
  // of its name.
  write_file(t / "x.mac", kDemoMac + word(1) + "par");
  RunResult r = mcvt(t, {"x.mac"});
  EXPECT_EQ(r.out,
            "\nwriting x.m...\nwarning: file ends inside a macro record\nconversion successful.\n");
  // The damage is only warned about; the run still ends as a success, and the macro cut off
  // appears with the part of its name that was there.
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(
      bytes_equal(kDemoExpanded + "<macro=B><name=par>\r\n\r\n\r\n", *read_file(t / "x.m")));
  // Cut after an end word, the file is whole: no warning.
  write_file(t / "y.mac", kDemoMac);
  r = mcvt(t, {"y.mac"});
  EXPECT_EQ(r.out, "\nwriting y.m...\nconversion successful.\n");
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
      {"lower-case letter", "<macro=a><name=m>x", "Line 1: invalid macro letter: <macro=a>\n"},
      {"no name", "<macro=A>\r\nx", "Line 2: macro without a name: <macro=A>\n"},
      {"no name at the end", head + "x<macro=B>", "Line 3: macro without a name: <macro=B>\n"},
      {"a second name", head + "<name=n>", "Line 3: misplaced name: <name=n>\n"},
      // More codes than a macro holds, and no macro for them: the layout
      // is looked at first.
      {"codes before the first macro", "* mine\r\n" + std::string(600, 'c') + "\r\n" + head,
       "Line 2: command outside a macro: c\n"},
  };
  for (const auto& c : cases) {
    TempDir t;
    write_file(t / "x.m", c.text);
    // The old macro file is spelled in capitals and the output in lower case, so the tree also
    // shows that no x.mac was made beside X.MAC.
    write_file(t / "X.MAC", "old macros");
    Tree before = snapshot(t.path());
    RunResult r = mcvt(t, {"x.m"});
    EXPECT_EQ(r.exit_status, 1) << c.what;
    EXPECT_EQ(r.out, "\nwriting x.mac...\n" + c.out) << c.what;
    EXPECT_EQ(snapshot(t.path()), before) << c.what;
  }
}

TEST(McvtRun, CompilationThatCannotStart) {
  {
    TempDir t;
    RunResult r = mcvt(t, {"missing.m"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "\ncould not open file for read\n");
    EXPECT_TRUE(snapshot(t.path()).empty());
  }
  {
    TempDir t;
    write_file(t / "x.m", kDemoText);
    write_file(t / "x.mac", "old macros");
    // A directory under the temporary file's name keeps that file from being opened. The run stops
    // before the "writing" line, and the old macro file is not touched.
    fs::create_directory(t / "MCVT___.TMP");
    Tree before = snapshot(t.path());
    RunResult r = mcvt(t, {"x.m"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "\ncould not open file for write\n");
    EXPECT_EQ(snapshot(t.path()), before);
  }
}

TEST(McvtRun, ARenameThatFailsLeavesNoTemporaryFile) {
  TempDir t;
  write_file(t / "x.m", kDemoText);
  // A directory stands where the macro file should go. The macros are compiled and written in
  // full, and only the last step, the rename, fails; the temporary file must then be removed
  // again.
  fs::create_directory(t / "x.mac");
  RunResult r = mcvt(t, {"x.m"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "\nwriting x.mac...\ncould not rename MCVT___.TMP to x.mac\n");
  EXPECT_EQ(snapshot(t.path()), (Tree{{"x.m", kDemoText}, {"x.mac", "(directory)"}}));

  // Elsewhere the temporary file lies beside the macro file, and the
  // message names it there.
  TempDir u;
  // The path is given as SUB\X.M and the directory is Sub: the message shows both names lowered
  // and with the backslash of the argument.
  fs::create_directories(u / "Sub" / "x.mac");
  write_file(u / "Sub" / "x.m", kDemoText);
  r = mcvt(u, {"SUB\\X.M"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "\nwriting sub\\x.mac...\ncould not rename sub\\MCVT___.TMP to sub\\x.mac\n");
  EXPECT_EQ(snapshot(u.path()),
            (Tree{{"Sub", "(directory)"}, {"Sub/x.m", kDemoText}, {"Sub/x.mac", "(directory)"}}));
}

TEST(McvtRun, APlantedTemporaryLinkIsNotWrittenThrough) {
  if (!testing_support::symlinks_supported()) GTEST_SKIP() << "no symbolic links here";
  TempDir t;
  write_file(t / "x.m", kDemoText);
  write_file(t / "victim", "precious");
  // The name of the temporary file is taken by a link to another file. Writing through it would
  // overwrite "victim"; the tree below shows that file unchanged, the link gone and the macros in
  // a plain x.mac.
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
  // Both names of the pair are links into "keep", so each direction has a linked input and a
  // linked output.
  fs::create_symlink("keep/real.m", t / "x.m");
  fs::create_symlink("keep/real.mac", t / "x.mac");

  RunResult r = mcvt(t, {"x.mac"});
  EXPECT_EQ(r.out, "\nwriting x.m...\nconversion successful.\n");
  // The new text is in keep/real.m and x.m is still a link. Renaming a temporary file onto x.m
  // itself would have turned the link into a plain file and left the old text in "keep".
  EXPECT_EQ(snapshot(t.path()), (Tree{{"keep", "(directory)"},
                                      {"keep/real.m", kDemoExpanded},
                                      {"keep/real.mac", kDemoMac},
                                      {"x.m", "-> keep/real.m"},
                                      {"x.mac", "-> keep/real.mac"}}));

  // Other macros than before, so the second run must visibly change the target: index 1 for letter
  // B, the name in a 21-byte field, then 'z' and the end word.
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

// Through a link the temporary file lies beside the link's target, and a
// failed rename names it there.
TEST(McvtRun, TheTemporaryFileOfALinkedOutputLiesBesideItsTarget) {
  if (!testing_support::symlinks_supported()) GTEST_SKIP() << "no symbolic links here";
  TempDir t;
  // The link's target is a directory, which makes the rename fail after the temporary file has
  // been written.
  fs::create_directories(t / "keep" / "real.mac");
  write_file(t / "x.m", kDemoText);
  fs::create_symlink("keep/real.mac", t / "x.mac");
  RunResult r = mcvt(t, {"x.m"});
  EXPECT_EQ(r.exit_status, 1);
  // The two names differ on purpose: the temporary file is named by where it lies, with the '/' of
  // the link's target, and the output by the name derived from the argument.
  EXPECT_EQ(r.out, "\nwriting x.mac...\ncould not rename keep/MCVT___.TMP to x.mac\n");
  EXPECT_EQ(snapshot(t.path()), (Tree{{"keep", "(directory)"},
                                      {"keep/real.mac", "(directory)"},
                                      {"x.m", kDemoText},
                                      {"x.mac", "-> keep/real.mac"}}));
}

// A device takes the bytes in place and stays a device; nothing is made
// beside it.
TEST(McvtRun, ALinkToADeviceIsWrittenInPlace) {
  if (!testing_support::symlinks_supported()) GTEST_SKIP() << "no symbolic links here";
  TempDir t;
  if (!testing_support::make_device(t / "null", 1, 3)) GTEST_SKIP() << "no device nodes here";
  write_file(t / "x.m", kDemoText);
  write_file(t / "y.mac", kDemoMac);
  // One link for each direction, so that compiling and expanding are both sent to the device by
  // the loop below.
  fs::create_symlink("null", t / "x.mac");
  fs::create_symlink("null", t / "y.m");
  const std::pair<std::string, std::string> runs[] = {{"x.m", "x.mac"}, {"y.mac", "y.m"}};
  for (const auto& [input, output] : runs) {
    SCOPED_TRACE(input);
    RunResult r = mcvt(t, {input});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "\nwriting " + output + "...\nconversion successful.\n");
  }
  // Neither link was replaced, and there is no temporary file: with a device as the output there
  // is nothing to rename over.
  EXPECT_EQ(snapshot(t.path()), (Tree{{"null", "(device)"},
                                      {"x.m", kDemoText},
                                      {"x.mac", "-> null"},
                                      {"y.m", "-> null"},
                                      {"y.mac", kDemoMac}}));
}

TEST(McvtRun, ReplacedFilesKeepTheirPermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "no permission bits here";
#else
  TempDir t;
  write_file(t / "x.m", kDemoText);
  write_file(t / "x.mac", "old");
  write_file(t / "y.mac", kDemoMac);
  write_file(t / "y.m", "old");
  // Mode 0600 is narrower than what a newly made file usually gets, so a replacement that did not
  // take over the old file's permissions would show up as a different mode.
  for (const char* name : {"x.mac", "y.m"}) ::chmod((t / name).c_str(), 0600);
  EXPECT_EQ(mcvt(t, {"x.m"}).exit_status, 0);
  EXPECT_EQ(mcvt(t, {"y.mac"}).exit_status, 0);
  for (const char* name : {"x.mac", "y.m"}) {
    struct stat st;
    ASSERT_EQ(::stat((t / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
  // Makes sure that the file was really replaced: an untouched old file would have kept its mode
  // as well.
  EXPECT_EQ(*read_file(t / "x.mac"), kDemoMac);
#endif
}

// As make -j runs them: compilations of different files in one directory
// at once share MCVT___.TMP by turns, and each gets its own macros.
TEST(McvtRun, ParallelCompilationsInOneDirectory) {
#ifdef _WIN32
  // The test helper cannot start children from several threads at once
  // here: each would inherit the others' pipes. The lock itself is tested
  // in-process (dos_test).
  GTEST_SKIP() << "no concurrent children here";
#endif
  // Eight programs at a time, repeated for 25 rounds, because a clash over the shared temporary
  // file depends on timing and a single round could miss it.
  constexpr int kRuns = 8;
  constexpr int kRounds = 25;
  TempDir t;
  std::vector<std::string> text(kRuns), mac(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    // Letter, name and codes differ from run to run, so macros that ended up in another run's file
    // would be noticed.
    std::vector<int> codes(400, 'a' + i);
    std::string name = "m" + std::to_string(i);
    text[i] = "<macro=" + std::string(1, static_cast<char>('A' + i)) + "><name=" + name + ">" +
              std::string(400, static_cast<char>('a' + i));
    mac[i] = macro_file(2, {{i, name, codes}});
    write_file(t / ("f" + std::to_string(i) + ".m"), text[i]);
  }
  for (int round = 0; round < kRounds; ++round) {
    // Sized before the threads start: each thread writes its own element, and the vector must not
    // move while they do.
    std::vector<RunResult> results(kRuns);
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i) {
      // The index is captured by value since the loop changes it while the threads run; the
      // vectors are shared by reference and outlive the threads, which are joined before the
      // results are read.
      runs.emplace_back([&, i] { results[i] = mcvt(t, {"f" + std::to_string(i) + ".m"}); });
    }
    for (std::thread& run : runs) run.join();
    for (int i = 0; i < kRuns; ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + ", file " + std::to_string(i));
      EXPECT_EQ(results[i].exit_status, 0);
      EXPECT_EQ(results[i].out,
                "\nwriting f" + std::to_string(i) + ".mac...\nconversion successful.\n");
      EXPECT_EQ(read_file(t / ("f" + std::to_string(i) + ".mac")), mac[i]);
    }
    // Eight texts and eight macro files. A seventeenth entry would be a temporary file that was
    // left behind.
    EXPECT_EQ(snapshot(t.path()).size(), 2u * kRuns) << "round " << round;
    // Stops at the first round that failed, so its messages are not buried under those of later
    // rounds. Otherwise the macro files are removed, and the next round has to create them again.
    if (::testing::Test::HasFailure()) break;
    for (int i = 0; i < kRuns; ++i) fs::remove(t / ("f" + std::to_string(i) + ".mac"));
  }
}

TEST(McvtRun, LongNamesHaveNoLimit) {
  TempDir t;
  // The whole name with its extension comes to 236 characters (60 + 1 + 70 + 1 + 100 + 4), while
  // each part stays below the 255 that file systems commonly allow for one name.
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

// Names are UTF-8 on every host, in a directory whose name is no ASCII
// either; only the ASCII letters are lowered.
TEST(McvtRun, NamesInAnyScript) {
  const std::string dir =
      "\xD0\x81\xD0\xB6-\xC3\xA9\xE2\x82\xAC-\xE7\x9B\xAE\xE5\xBD\x95-\xF0\x9F\x90\x98";
  for (std::string name :
       {"\xD0\x9C\xD0\xB0\xD0\xBA\xD1\x80\xD0\xBE\xD1\x81", "\xE5\xAE\x8F\xE6\x96\x87\xE4\xBB\xB6",
        "\xF0\x9F\x90\x98", "caf\xC3\xA9\xE2\x82\xAC"}) {
    SCOPED_TRACE(name);
    TempDir t;
    // The test goes through utf8_path for its own files, so the bytes are taken as UTF-8 even
    // where the host would read a narrow string in another encoding.
    const fs::path place = t.path() / testing_support::utf8_path(dir);
    fs::create_directory(place);
    const std::string base = dir + "/" + name;
    write_file(place / testing_support::utf8_path(name + ".M"), kDemoText);
    RunResult r = mcvt(t, {base + ".M"});
    EXPECT_EQ(r.exit_status, 0);
    // Directory and name come back byte for byte, and only the extension, given as .M, is replaced
    // by a lowered one.
    EXPECT_EQ(r.out, "\nwriting " + base + ".mac...\nconversion successful.\n");
    EXPECT_EQ(read_file(place / testing_support::utf8_path(name + ".mac")), kDemoMac);

    // Must go before the next run: an existing text in capitals would be replaced under its own
    // spelling, and the lookup of the lowered ".m" below could then find nothing.
    fs::remove(place / testing_support::utf8_path(name + ".M"));
    r = mcvt(t, {base + ".MAC"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "\nwriting " + base + ".m...\nconversion successful.\n");
    std::optional<std::string> text = read_file(place / testing_support::utf8_path(name + ".m"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(bytes_equal(kDemoExpanded, *text));
  }
}

// Every way a run can end, by its exit status: 0 only when the chart was
// written or a conversion said "conversion successful.".
TEST(McvtRun, TheExitStatusTellsTheOutcome) {
  struct Case {
    std::vector<std::string> args;
    int status;
    // The beginning of the output is enough to tell one ending from another; the full texts are
    // compared in other tests. The name "dir.m/readme.txt" is there because ".m" in a directory
    // must not make a file convertible.
    std::string out_start;
  } cases[] = {
      {{}, 1, "\n  \xFE converts"},
      {{"readme.txt"}, 1, "\n  \xFE converts"},
      {{"dir.m/readme.txt"}, 1, "\n  \xFE converts"},
      {{"--help"}, 0, "\n  \xFE converts"},
      {{"-H", "x.m"}, 0, "\n  \xFE converts"},
      {{"/?"}, 0, "\n  \xFE converts"},
      {{"--VERSION"}, 0, "MCVT (TAVRO tools) "},
      {{"-c"}, 0, "\ncommand strings written"},
      {{"good.mac"}, 0, "\nwriting good.m...\nconversion successful."},
      {{"good.m"}, 0, "\nwriting good.mac...\nconversion successful."},
      {{"missing.mac"}, 1, "\ncould not open file for read"},
      {{"missing.m"}, 1, "\ncould not open file for read"},
      {{"bad.mac"}, 1, "\nwriting bad.m...\ninvalid macro file format"},
      {{"index.mac"}, 1, "\nwriting index.m...\ninvalid macro index 27"},
      {{"code.mac"}, 1, "\nwriting code.m...\ninvalid command code 429"},
      {{"bad.m"}, 1, "\nwriting bad.mac...\nLine 1: unrecognized command: <bad>"},
      {{"layout.m"}, 1, "\nwriting layout.mac...\nLine 1: command outside a macro: x"},
  };
  for (const auto& c : cases) {
    // The directory is filled anew for each case, since a conversion such as good.mac overwrites
    // good.m, which a later case reads.
    TempDir t;
    write_file(t / "good.mac", kDemoMac);
    write_file(t / "good.m", kDemoText);
    write_file(t / "bad.mac", word(3));
    write_file(t / "index.mac", macro_file(2, {{27, "n", {}}}));
    write_file(t / "code.mac", macro_file(2, {{0, "n", {429}}}));
    write_file(t / "bad.m", "<bad>");
    write_file(t / "layout.m", "x");
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    RunResult r = mcvt(t, c.args);
    EXPECT_EQ(r.exit_status, c.status) << what;
    EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start) << what;
  }
  TempDir t;
  fs::create_directory(t / "CHART.TXT");
  // With -c the status is 1 when the chart cannot be written, here because a directory has its
  // name.
  EXPECT_EQ(mcvt(t, {"-c"}).exit_status, 1);
}

TEST(McvtRun, HelpAndVersion) {
  for (const char* arg : {"--help", "-h", "-H", "/?", "--Help"}) {
    TempDir t;
    // A request for help wins over a file name behind it. There is no x.mac here, so an attempt to
    // convert it would end with 1 instead of 0.
    RunResult r = mcvt(t, {arg, "x.mac"});
    EXPECT_EQ(r.exit_status, 0) << arg;
    // The search is allowed to match at position 0 only, so this asks whether the output starts
    // with the usage text up to its first example.
    EXPECT_EQ(r.out.rfind(kUsage.substr(0, kUsage.find("Example")), 0), 0u) << arg;
    EXPECT_NE(r.out.find("MCVT --text NAME"), std::string::npos) << arg;
    EXPECT_TRUE(snapshot(t.path()).empty());
  }
  for (const char* arg : {"--version", "--VERSION"}) {
    TempDir t;
    RunResult r = mcvt(t, {arg, "-c"});
    EXPECT_EQ(r.exit_status, 0) << arg;
    // TAVRO_VERSION has to be a string literal, as it is joined with its neighbours when the test
    // is compiled.
    EXPECT_EQ(r.out, "MCVT (TAVRO tools) " TAVRO_VERSION "\n") << arg;
    EXPECT_TRUE(snapshot(t.path()).empty());
  }
}

// Started without its console, or with a console nobody reads, MCVT still
// does the whole job, and only the job's files appear.
TEST(McvtRun, AConsoleThatIsGoneNeverStopsTheJob) {
  if (!testing_support::console_faults_supported()) GTEST_SKIP() << "no closed console here";
  // Four ways to lose the console: all three streams closed, standard output closed, its reader
  // gone, and the readers of both outputs gone. On POSIX systems a newly opened file takes the
  // lowest free descriptor, so with standard output closed, messages could end up inside a
  // converted file; the comparisons below would show that.
  RunOptions gone[4];
  gone[0].close_stdin = gone[0].close_stdout = gone[0].close_stderr = true;
  gone[1].close_stdout = true;
  gone[2].stdout_reader_gone = true;
  gone[3].stdout_reader_gone = gone[3].stderr_reader_gone = true;
  TempDir ref;
  ASSERT_EQ(mcvt(ref, {"-c"}).exit_status, 0);
  // Made by a run with a working console, as the measure for the charts written without one.
  const std::string chart = *read_file(ref / "CHART.TXT");
  for (const RunOptions& o : gone) {
    TempDir t;
    write_file(t / "x.m", kDemoText);
    RunResult r = testing_support::run_program(PROG_EXE, {"x.m"}, t.path(), o);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(snapshot(t.path()), (Tree{{"x.m", kDemoText}, {"x.mac", kDemoMac}}));

    r = testing_support::run_program(PROG_EXE, {"x.mac"}, t.path(), o);
    EXPECT_EQ(r.exit_status, 0);
    // This run reads the macro file the first one made and replaces x.m, so the text now has the
    // banner and the blank line of an expansion.
    EXPECT_EQ(snapshot(t.path()), (Tree{{"x.m", kDemoExpanded}, {"x.mac", kDemoMac}}));

    r = testing_support::run_program(PROG_EXE, {"-c"}, t.path(), o);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(read_file(t / "CHART.TXT"), chart);

    // A failure is still told by the status, and keeps the old file.
    write_file(t / "x.m", "x");
    r = testing_support::run_program(PROG_EXE, {"x.m"}, t.path(), o);
    // With no message to be seen, the status is the one sign of the failure: a code outside a
    // macro, which must leave the macro file of the first run alone.
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(read_file(t / "x.mac"), kDemoMac);
    EXPECT_EQ(testing_support::list_dir(t.path()),
              (std::vector<std::string>{"CHART.TXT", "x.m", "x.mac"}));
  }
}

// A macro file on another file system than the current directory: the
// temporary file is made beside it, so the rename never crosses over.
TEST(McvtRun, CompilesIntoAnotherFileSystem) {
#ifdef _WIN32
  GTEST_SKIP() << "no second file system known here";
#else
  TempDir t;
  struct stat here, there;
  // Different device numbers prove that the two directories lie on different file systems;
  // otherwise the test would show nothing and is skipped.
  if (::stat(t.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system known here";
  }
  std::string pattern = "/dev/shm/mcvt-e2e-XXXXXX";
  // mkdtemp replaces the X's in the string it is given, so it needs the writable buffer;
  // afterwards `pattern` holds the real name.
  if (!::mkdtemp(pattern.data())) GTEST_SKIP() << "cannot make a directory in /dev/shm";
  fs::path other = pattern;
  write_file(other / "x.m", kDemoText);
  RunResult r = mcvt(t, {(other / "x.m").string()});
  std::vector<std::string> left = testing_support::list_dir(other);
  std::optional<std::string> mac = read_file(other / "x.mac");
  // This directory is not a TempDir and has to be removed by hand. Its list and the macro file are
  // read beforehand, and the checks follow when it is gone, so a failed check leaves nothing in
  // /dev/shm.
  testing_support::remove_tree(other);
  EXPECT_EQ(r.exit_status, 0);
  // The name is lowered, and found again whatever its case.
  std::string lowered = (other / "x.mac").string();
  // The generated part of the directory name may contain capitals, which the program lowers in its
  // message. The cast is needed because tolower is undefined for negative char values.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(r.out, "\nwriting " + lowered + "...\nconversion successful.\n");
  EXPECT_EQ(left, (std::vector<std::string>{"x.m", "x.mac"}));
  EXPECT_EQ(mac, kDemoMac);
  // The current directory stays empty: the temporary file was made beside the macro file, not
  // here.
  EXPECT_TRUE(snapshot(t.path()).empty());
#endif
}

// The bundled sample's macro file is what MCVT makes of its text.
TEST(McvtRun, TheSampleMacroFileIsCompiledFromItsText) {
  TempDir t;
  // Converts a copy, since the output is written beside its input and would otherwise replace the
  // sample's own macro file.
  fs::copy_file(fs::path(EXAMPLES_DIR) / "DEFAULT.M", t / "DEFAULT.M");
  RunResult r = mcvt(t, {"DEFAULT.M"});
  EXPECT_EQ(r.out, "\nwriting default.mac...\nconversion successful.\n");
  auto want = read_file(fs::path(EXAMPLES_DIR) / "DEFAULT.MAC");
  ASSERT_TRUE(want);
  // The two samples must be kept in step: a change to the macros in DEFAULT.M needs DEFAULT.MAC
  // made anew, or this comparison fails.
  EXPECT_TRUE(bytes_equal(*want, *read_file(t / "default.mac")));
}

// A shell's wildcard, or a Makefile's list: each name as if alone.
TEST(McvtRun, SeveralNamesInOneRun) {
  TempDir t;
  write_file(t / "a.m", kDemoText);
  write_file(t / "b.MAC", kDemoMac);
  write_file(t / "c.m", "<macro=C><name=c>c");
  write_file(t / "bad.m", "<bogus>");
  RunResult r = mcvt(t, {"a.m", "bad.m", "B.MAC", "c.m"});
  // One bad file makes the whole run end with 1, but the names after it are still converted, as
  // the output below shows.
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out,
            "\nwriting a.mac...\nconversion successful.\n"
            "\nwriting bad.mac...\nLine 1: unrecognized command: <bogus>\n"
            "\nwriting b.m...\nconversion successful.\n"
            "\nwriting c.mac...\nconversion successful.\n");
  Tree after = snapshot(t.path());
  // Four inputs and three outputs; bad.mac is not among them. The count is taken first, because
  // the [] lookups below would add entries.
  EXPECT_EQ(after.size(), 7u);
  EXPECT_EQ(after["a.mac"], kDemoMac);
  EXPECT_TRUE(bytes_equal(kDemoExpanded, after["b.m"]));
  EXPECT_EQ(after["c.mac"], macro_file(2, {{2, "c", {'c'}}}));

  // The outputs of the first run serve as inputs, and the texts they came from are replaced. With
  // no bad file among the names the status is 0.
  r = mcvt(t, {"a.mac", "c.mac"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out,
            "\nwriting a.m...\nconversion successful.\n"
            "\nwriting c.m...\nconversion successful.\n");

  // One name of neither kind, and nothing is converted.
  TempDir u;
  write_file(u / "a.m", kDemoText);
  // The names are checked before the first conversion starts: a.m comes first and is valid, yet no
  // a.mac is written.
  r = mcvt(u, {"a.m", "notes.txt"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(bytes_equal(kUsage, r.out));
  EXPECT_EQ(snapshot(u.path()), (Tree{{"a.m", kDemoText}}));
}

// MCVT --text as git runs a textconv: the text on standard output, lines
// ended by LF, messages on standard error, no file left.
TEST(McvtRun, TextForGit) {
  TempDir t;
  fs::copy_file(fs::path(EXAMPLES_DIR) / "DEFAULT.MAC", t / "DEFAULT.MAC");
  // The last four bytes are the code 263 and the end word, so what remains breaks off cleanly
  // after <up> but without an end.
  write_file(t / "CUT.MAC", kDemoMac.substr(0, kDemoMac.size() - 4));
  write_file(t / "BAD.MAC", word(7));
  // An ordinary expansion provides the text to compare with. It is removed again before the
  // snapshot, so a file written by --text would stand out at the end.
  ASSERT_EQ(mcvt(t, {"DEFAULT.MAC"}).exit_status, 0);
  std::string dos_text = *read_file(t / "default.m");
  fs::remove(t / "default.m");
  Tree before = snapshot(t.path());

  RunResult r = testing_support::run_program(PROG_EXE, {"--text", "DEFAULT.MAC"}, t.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  std::string want;
  for (char c : dos_text) {
    // The same text in every byte, except that its lines end in LF alone.
    if (c != '\r') want += c;
  }
  EXPECT_TRUE(bytes_equal(want, r.out));

  r = testing_support::run_program(PROG_EXE, {"--text", "BAD.MAC"}, t.path());
  EXPECT_EQ(r.exit_status, 1);
  // A refused file puts nothing on standard output, not even the banner, so a caller reading that
  // stream does not take an error for text.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "invalid macro file format\n");

  // A damaged file still gives what it holds.
  r = testing_support::run_program(PROG_EXE, {"--text", "CUT.MAC"}, t.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "warning: file ends inside a macro record\n");
  EXPECT_EQ(r.out.rfind("*****", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("<macro=A><name=demo>\nhi<up>"), std::string::npos) << r.out;
  EXPECT_EQ(snapshot(t.path()), before);
}

// "MCVT --text DEFAULT.MAC > mac.txt" on a full disk must not end 0 with
// an empty mac.txt; into "| head" it ends without a word.
TEST(McvtRun, ATextThatCannotBeWrittenFailsTheRun) {
  if (!testing_support::console_faults_supported()) GTEST_SKIP() << "no closed console here";
  TempDir t;
  fs::copy_file(fs::path(EXAMPLES_DIR) / "DEFAULT.MAC", t / "DEFAULT.MAC");
  for (const char* mode : {"--text", "--textconv"}) {
    SCOPED_TRACE(mode);
    testing_support::RunOptions gone;
    gone.stdout_reader_gone = true;
    RunResult r = testing_support::run_program(PROG_EXE, {mode, "DEFAULT.MAC"}, t.path(), gone);
    EXPECT_EQ(r.exit_status, 1);
    // When the reader has gone away, the status alone reports it; on a full device, below, a
    // message is expected too.
    EXPECT_EQ(r.err, "");
    auto full = testing_support::make_device(t / "full", 1, 7);
    if (!full) continue;
    testing_support::RunOptions to_full;
    to_full.stdout_to = *full;
    r = testing_support::run_program(PROG_EXE, {mode, "DEFAULT.MAC"}, t.path(), to_full);
    // Removed in each round, as the loop creates the device under the same name for the second
    // mode.
    fs::remove(*full);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "could not write to standard output: No space left on device\n");
  }
}

}  // namespace
}  // namespace mcvt
