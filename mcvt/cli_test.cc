/*
 * Runs the MCVT command line end to end on an in-memory file system and checks three things after
 * a run: the exit status, the exact console text and the files left behind. The tests go through
 * one helper that supplies a new console per run, while each test owns the file system, so it can
 * prepare files beforehand, inspect them afterwards or chain two runs. Usage, help, version, chart
 * and both directions of conversion are covered, with failures as well as successes.
 */
#include "mcvt/cli.h"

#include <gtest/gtest.h>

#include "dos/mem_env.h"
#include "dos/program.h"
#include "mcvt/commands.h"
#include "mcvt/macro_fixtures.h"
#include "testing/testing.h"

namespace mcvt {
namespace {

using fixtures::word;
using testing_support::bytes_equal;

// Spelled out a second time instead of shared with the program, so a change to the usage text must
// be made in both places or these tests fail.
const std::string kUsage =
    "\n"
    "  \xFE converts TAVRO macro files into ASCII text files\n"
    "  \xFE converts ASCII text files into TAVRO macro files\n"
    "\n"
    "Example 1:  MCVT DEFAULT.MAC\n"
    "  will create a file called DEFAULT.M with all the macros defined in\n"
    "  DEFAULT.MAC expanded into readable form.  Edit this file to create\n"
    "  new macros, or change those already written.  Then...\n"
    "\n"
    "Example 2:  MCVT DEFAULT.M\n"
    "  will create a file called DEFAULT.MAC which is suitable for use by\n"
    "  TAVRO.  The new macro file will reflect the changes made within the\n"
    "  DEFAULT.M file.\n"
    "\n"
    "Example 3:  MCVT -C\n"
    "  will create a file called CHART.TXT with a list of all recognized\n"
    "  command names.  This chart can be used for reference when editing\n"
    "  or creating .M files.\n";

struct Outcome {
  int status;
  std::string out;
};

// The caller keeps env, so files written by one run are there for the next; the console starts
// empty, so the text returned belongs to this run alone.
Outcome run_with(dos::MemEnv& env, const std::vector<std::string>& args) {
  dos::StringConsole console;
  Session session{env, console};
  int status = run_mcvt(session, args);
  // Failures are reported on standard output too, so this must hold for failing runs as well.
  EXPECT_EQ(console.err_text(), "");
  return {status, console.out_text()};
}

TEST(PrintUsage, EighteenLinesByteForByte) {
  dos::StringConsole console;
  print_usage(console);
  EXPECT_TRUE(bytes_equal(kUsage, console.out_text()));
  EXPECT_EQ(std::count(kUsage.begin(), kUsage.end(), '\n'), 18);
}

TEST(CommandLine, UsageForNoOrAnUnknownArgument) {
  // These miss for different reasons: "-c " is not exactly "-c", "MAC" has no dot, and the paths
  // have ".m" only in a directory part.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {},
           {"readme.txt"},
           {"-c "},
           {"-x"},
           {"c"},
           {""},
           {"MAC"},
           {"--helpme"},
           {"-version"},
           // Only the last component of a path is looked at for ".m".
           {"v1.mine/readme.txt"},
           {"C:\\DIR.M\\NOTES.TXT"},
           {"x.m/"}}) {
    dos::MemEnv env;
    Outcome o = run_with(env, args);
    // The empty list has no args[0] to name in the message.
    EXPECT_EQ(o.status, 1) << (args.empty() ? "(none)" : args[0]);
    EXPECT_TRUE(bytes_equal(kUsage, o.out));
    EXPECT_TRUE(env.files().empty());
  }
}

// Looked for in the first argument only, once it is lowered, as "-c" is.
TEST(CommandLine, HelpAndVersion) {
  // The last case shows that help wins before any conversion is tried: x.mac does not exist, yet
  // the status is 0.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"-H"}, {"/?"}, {"--HELP", "x.mac"}}) {
    dos::MemEnv env;
    Outcome o = run_with(env, args);
    EXPECT_EQ(o.status, 0) << args[0];
    EXPECT_TRUE(bytes_equal(kUsage, o.out)) << args[0];
    EXPECT_TRUE(env.files().empty());
  }
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"--Version", "-c"}}) {
    dos::MemEnv env;
    Outcome o = run_with(env, args);
    EXPECT_EQ(o.status, 0) << args[0];
    EXPECT_EQ(o.out, "MCVT (TAVRO tools) " + std::string(dos::version()) + "\n");
    EXPECT_TRUE(env.files().empty());
  }
}

TEST(CommandLine, DashCWritesTheChart) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"-c"}, {"-C"}, {"-c", "extra"}, {"-C", "x.mac"}}) {
    dos::MemEnv env;
    Outcome o = run_with(env, args);
    EXPECT_EQ(o.status, 0) << args[0];
    EXPECT_EQ(o.out, "\ncommand strings written to CHART.TXT\n");
    // The chart goes out through a text-mode writer, so the stored bytes are compared with the
    // converted form of chart_text().
    EXPECT_EQ(env.get("CHART.TXT"), testing_support::dos_text(chart_text()));
  }
}

TEST(CommandLine, ChartFailuresEndWithStatusOne) {
  {
    dos::MemEnv env;
    // A directory already holding the name makes the open fail, before anything is written.
    env.add_directory("CHART.TXT");
    Outcome o = run_with(env, {"-c"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "could not open for write: CHART.TXT\n");
  }
  {
    dos::MemEnv env;
    // Ten bytes cannot hold the chart, so here the open succeeds and the failure comes later, with
    // a different message.
    env.set_space(10);
    Outcome o = run_with(env, {"-c"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "could not write to: CHART.TXT\n");
  }
}

// Which way a name goes shows in the "writing" line: expansion drops two
// characters, compilation adds "ac". Only the name's last component counts.
TEST(CommandLine, TheNameChoosesTheDirection) {
  struct Case {
    std::string arg;
    std::string file;  // the lowered argument, as the MemEnv stores it
    std::string writing;
  } cases[] = {
      {"DEFAULT.MAC", "default.mac", "default.m"},
      {"x.map", "x.map", "x.mapac"},
      {"x.md", "x.md", "x.mdac"},
      {"x.mac.m", "x.mac.m", "x.mac"},
      {"Old.Macros", "old.macros", "old.macr"},
      {"c:\\x.mac\\y.m", "c:/x.mac/y.m", "c:\\x.mac\\y.mac"},
      {"home/.macros/default.m", "home/.macros/default.m", "home/.macros/default.mac"},
      {"a.mac/b.mac\\C.M", "a.mac/b.mac/c.m", "a.mac/b.mac\\c.mac"},
      {"A:DEFAULT.MAC", "a:default.mac", "a:default.m"},
      {"m:.M", "m:.m", "m:.mac"},
  };
  for (const auto& c : cases) {
    dos::MemEnv env;
    // A version word alone expands, and as a text it is empty.
    bool expand = c.writing.size() < c.file.size();
    // The lengths tell the direction: "x.mac.m" (7) gives "x.mac" (5), an expansion, while "x.map"
    // (5) gives "x.mapac" (7), a compilation.
    env.put(c.file, expand ? word(2) : "");
    Outcome o = run_with(env, {c.arg});
    EXPECT_EQ(o.status, 0) << c.arg;
    EXPECT_EQ(o.out, "\nwriting " + c.writing + "...\nconversion successful.\n") << c.arg;
  }
}

TEST(CommandLine, SuccessfulConversionsSaySo) {
  dos::MemEnv env;
  env.put("DEFAULT.MAC", word(2));
  EXPECT_EQ(run_with(env, {"DEFAULT.MAC"}).out, "\nwriting default.m...\nconversion successful.\n");
  // Compiles the text that the run before has just written, so the order of the two runs matters.
  Outcome o = run_with(env, {"DEFAULT.M"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "\nwriting default.mac...\nconversion successful.\n");
  // The banner alone compiles to the version word and one end word.
  EXPECT_EQ(env.get("DEFAULT.MAC"), word(2) + word(0));
  // Just the .MAC and the .M remain, with no working file beside them.
  EXPECT_EQ(env.files().size(), 2u);
}

TEST(CommandLine, AFailedConversionEndsWithStatusOne) {
  // The leading line end is printed before the conversion starts, so it appears even when the
  // input is missing.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"missing.mac"}, "\ncould not open file for read\n"},
      {{"missing.m"}, "\ncould not open file for read\n"},
      {{"bad.m"}, "\nwriting bad.mac...\nLine 1: unrecognized command: >\n"},
      {{"bad.mac", "ignored"}, "\nwriting bad.m...\ninvalid macro file format\n"},
      // The index's record is cut short too: the user is told after the rest.
      {{"index.mac"},
       "\nwriting index.m...\ninvalid macro index 27\nwarning: file ends inside a macro record\n"},
      {{"layout.m"}, "\nwriting layout.mac...\nLine 1: command outside a macro: x\n"},
  };
  for (const auto& c : cases) {
    dos::MemEnv env;
    env.put("bad.m", ">");
    env.put("bad.mac", "");
    // 27 is one above the highest index, 26, and the file stops right after it, which gives both
    // messages.
    env.put("index.mac", word(2) + word(27));
    env.put("layout.m", "x");
    Outcome o = run_with(env, c.args);
    EXPECT_EQ(o.status, 1) << c.args[0];
    EXPECT_EQ(o.out, c.out);
    // The four inputs are still the only files: a failed run leaves no index.m or layout.mac
    // behind.
    EXPECT_EQ(env.files().size(), 4u);
  }
}

}  // namespace
}  // namespace mcvt
