#include "mcvt/cli.h"

#include <gtest/gtest.h>

#include "dos/mem_env.h"
#include "dos/program.h"
#include "mcvt/commands.h"
#include "mcvt/fault_env.h"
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
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"-H"}, {"/?"}, {"--HELP", "x.mac"}}) {
    dos::MemEnv env;
    Outcome o = run_with(env, args);
    EXPECT_EQ(o.status, 0) << args[0];
    // The names as MCVT makes them, and every form of the command line.
    for (const char* says : {"called default.m ", "called default.mac ", "MCVT NAME...",
                             "MCVT --text NAME", "MCVT --textconv NAME", "MCVT -C"}) {
      EXPECT_NE(o.out.find(says), std::string::npos) << args[0] << ": " << says;
    }
    EXPECT_EQ(o.out.find("called DEFAULT.M"), std::string::npos) << args[0];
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
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"missing.mac"}, "\ncould not open file for read\n"},
      {{"missing.m"}, "\ncould not open file for read\n"},
      {{"bad.m"}, "\nwriting bad.mac...\nLine 1: unrecognized command: >\n"},
      {{"bad.mac"}, "\nwriting bad.m...\ninvalid macro file format\n"},
      // The index's record is cut short too: the user is told after the rest.
      {{"index.mac"},
       "\nwriting index.m...\ninvalid macro index 27\nwarning: file ends inside a macro record\n"},
      {{"layout.m"}, "\nwriting layout.mac...\nLine 1: command outside a macro: x\n"},
  };
  for (const auto& c : cases) {
    dos::MemEnv env;
    env.put("bad.m", ">");
    env.put("bad.mac", "");
    env.put("index.mac", word(2) + word(27));
    env.put("layout.m", "x");
    Outcome o = run_with(env, c.args);
    EXPECT_EQ(o.status, 1) << c.args[0];
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(env.files().size(), 4u);
  }
}

// Several names, as make and a shell's wildcards give them: each is
// converted as if it had been given alone, and the status is 0 only when
// every one succeeded.
TEST(CommandLine, EveryNameIsConvertedInTurn) {
  const std::string demo = fixtures::macro_file(2, {{0, "demo", {'h', 'i', 257}}});
  auto fresh = [&](dos::MemEnv& env) {
    env.put("a.m", "<macro=A><name=a>a");
    env.put("b.mac", demo);
    env.put("c.m", "<macro=C><name=c>c<up>");
    env.put("bad.m", ">");
  };
  dos::MemEnv alone;
  fresh(alone);
  std::string each;
  for (const char* name : {"a.m", "b.mac", "c.m", "bad.m"}) each += run_with(alone, {name}).out;

  dos::MemEnv env;
  fresh(env);
  Outcome o = run_with(env, {"A.M", "b.mac", "C.M"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            "\nwriting a.mac...\nconversion successful.\n"
            "\nwriting b.m...\nconversion successful.\n"
            "\nwriting c.mac...\nconversion successful.\n");
  EXPECT_EQ(env.get("a.mac"), alone.get("a.mac"));
  EXPECT_EQ(env.get("b.m"), alone.get("b.m"));
  EXPECT_EQ(env.get("c.mac"), alone.get("c.mac"));

  // One that fails in the middle stops none of the others.
  dos::MemEnv mixed;
  fresh(mixed);
  o = run_with(mixed, {"a.m", "missing.mac", "bad.m", "b.mac", "c.m"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "\nwriting a.mac...\nconversion successful.\n"
            "\ncould not open file for read\n"
            "\nwriting bad.mac...\nLine 1: unrecognized command: >\n"
            "\nwriting b.m...\nconversion successful.\n"
            "\nwriting c.mac...\nconversion successful.\n");
  EXPECT_EQ(mixed.files(), env.files());
}

TEST(CommandLine, ANameOfNeitherKindConvertsNothing) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"a.m", "readme.txt"}, {"a.m", "-c"}, {"b.mac", "a.m", "x.m/"}, {"a.m", "--text"}}) {
    dos::MemEnv env;
    env.put("a.m", "<macro=A><name=a>a");
    env.put("b.mac", fixtures::word(2));
    Outcome o = run_with(env, args);
    EXPECT_EQ(o.status, 1) << args.back();
    EXPECT_TRUE(bytes_equal(kUsage, o.out));
    EXPECT_EQ(env.files().size(), 2u) << args.back();
  }
}

// Its macros live on in MCVT___.TMP only until the next compilation makes
// A rename that fails ends the run: the names after it are left alone, and
// no temporary file stays behind.
TEST(CommandLine, AFailedRenameEndsTheRun) {
  dos::MemEnv base;
  base.put("a.m", "<macro=A><name=a>a");
  base.put("b.mac", fixtures::word(2));
  base.put("c.m", "<macro=C><name=c>c");
  fixtures::FaultEnv env(base);
  env.fail_renames = true;
  dos::StringConsole console;
  Session session{env, console};
  EXPECT_EQ(run_mcvt(session, {"a.m", "b.mac", "c.m"}), 1);
  EXPECT_EQ(console.out_text(), "\nwriting a.mac...\ncould not rename MCVT___.TMP to a.mac\n");
  EXPECT_EQ(base.files().size(), 3u);
}

struct TextOutcome {
  int status;
  std::string out;
  std::string err;
};

TextOutcome run_text(dos::Env& env, const std::vector<std::string>& args) {
  dos::StringConsole console;
  Session session{env, console};
  int status = run_mcvt(session, args);
  return {status, console.out_text(), console.err_text()};
}

// For git's textconv: the text on standard output with LF line ends,
// messages on standard error, no file written.
TEST(CommandLine, TextWritesTheMacroTextToStandardOutput) {
  dos::MemEnv env;
  env.put("DEFAULT.MAC", fixtures::macro_file(2, {{0, "demo", {'h', 'i', 257, 263}}}));
  env.put("default.mac", fixtures::word(2));
  env.put("v3.mac", fixtures::word(3));
  env.put("index.mac", word(2) + word(27));
  env.put("notes", fixtures::macro_file(1, {{25, "z", {'z'}}}));
  const std::string banner =
      "*******************************\n"
      "*  TAVRO Text Editing System  *\n"
      "*    keystroke macro file     *\n"
      "*******************************\n\n\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      // The name as given: DEFAULT.MAC, not default.mac.
      {{"--text", "DEFAULT.MAC"}, 0, banner + "<macro=A><name=demo>\nhi<up><enter>\n\n", ""},
      {{"--TEXT", "default.mac"}, 0, banner, ""},
      {{"--text", "notes"}, 0, banner + "<macro=Z><name=z>\nz\n\n", ""},
      {{"--text", "v3.mac"}, 1, "", "invalid macro file format\n"},
      // Warnings too go beside the text, after it.
      {{"--text", "index.mac"},
       1,
       banner + "<name=>\n\n\n",
       "invalid macro index 27\nwarning: file ends inside a macro record\n"},
      {{"--text", "missing.mac"}, 1, "", "could not open file for read\n"},
      {{"--text"}, 1, kUsage, ""},
      {{"--text", "DEFAULT.MAC", "default.mac"}, 1, kUsage, ""},
  };
  for (const auto& c : cases) {
    TextOutcome o = run_text(env, c.args);
    std::string args;
    for (const auto& a : c.args) args += " " + a;
    EXPECT_EQ(o.status, c.status) << args;
    EXPECT_TRUE(bytes_equal(c.out, o.out)) << args;
    EXPECT_EQ(o.err, c.err) << args;
    EXPECT_EQ(env.files().size(), 5u) << args;
  }
}

// For git, which must show every version: as --text, but what a damaged
// file holds comes with the line that says why, and the run ends 0; a file
// that cannot be opened is still an error.
TEST(CommandLine, TextconvShowsADamagedFileAndSaysWhy) {
  dos::MemEnv env;
  env.put("DEFAULT.MAC", fixtures::macro_file(2, {{0, "demo", {'h', 'i', 257, 263}}}));
  env.put("v3.mac", fixtures::word(3));
  env.put("index.mac", fixtures::word(2) + fixtures::word(27));
  const std::string banner =
      "*******************************\n"
      "*  TAVRO Text Editing System  *\n"
      "*    keystroke macro file     *\n"
      "*******************************\n\n\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"--textconv", "DEFAULT.MAC"}, 0, banner + "<macro=A><name=demo>\nhi<up><enter>\n\n", ""},
      {{"--TEXTCONV=DEFAULT.MAC"}, 0, banner + "<macro=A><name=demo>\nhi<up><enter>\n\n", ""},
      {{"--text=DEFAULT.MAC"}, 0, banner + "<macro=A><name=demo>\nhi<up><enter>\n\n", ""},
      {{"--textconv", "v3.mac"}, 0, "# damaged: invalid macro file format\n", ""},
      // The warning is no damage of its own: it goes beside the text.
      {{"--textconv", "index.mac"},
       0,
       banner + "<name=>\n\n\n# damaged: invalid macro index 27\n",
       "warning: file ends inside a macro record\n"},
      {{"--textconv", "missing.mac"}, 1, "", "could not open file for read\n"},
      {{"--textconv"}, 1, kUsage, ""},
      {{"--textconv=a.mac", "b.mac"}, 1, kUsage, ""},
  };
  for (const auto& c : cases) {
    TextOutcome o = run_text(env, c.args);
    std::string args;
    for (const auto& a : c.args) args += " " + a;
    EXPECT_EQ(o.status, c.status) << args;
    EXPECT_TRUE(bytes_equal(c.out, o.out)) << args;
    EXPECT_EQ(o.err, c.err) << args;
    EXPECT_EQ(env.files().size(), 3u) << args;
  }
}

// The text is the product: a standard output that fails ends the run 1
// with the system's words, one whose reader has gone ends it 1 quietly.
TEST(CommandLine, ATextThatCannotBeWrittenFailsTheRun) {
  dos::MemEnv env;
  env.put("DEFAULT.MAC", fixtures::macro_file(2, {{0, "demo", {'h', 'i', 257, 263}}}));
  env.put("v3.mac", fixtures::word(3));
  for (const char* mode : {"--text", "--textconv"}) {
    for (const char* name : {"DEFAULT.MAC", "v3.mac"}) {
      if (std::string(mode) == "--text" && std::string(name) == "v3.mac") continue;
      for (const std::string reason : {"No space left on device", ""}) {
        SCOPED_TRACE(std::string(mode) + " " + name + " '" + reason + "'");
        dos::StringConsole console;
        console.fail_out(reason);
        Session session{env, console};
        EXPECT_EQ(run_mcvt(session, {mode, name}), 1);
        EXPECT_EQ(console.err_text(),
                  reason.empty() ? "" : "could not write to standard output: " + reason + "\n");
      }
    }
  }
}

// An output the user may not write is one that cannot be opened for
// writing, in both directions: the conversion's own message, and the file
// as it was.
TEST(CommandLine, AnOutputTheUserMayNotWriteIsNotOpened) {
  struct Case {
    const char* input;
    std::string input_bytes;
    const char* output;
  } cases[] = {
      {"default.m", "<macro=A><name=a>\nhi\n", "DEFAULT.MAC"},
      {"DEFAULT.MAC", fixtures::macro_file(2, {{0, "demo", {'h', 'i'}}}), "default.m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    dos::MemEnv env;
    env.put(c.input, c.input_bytes);
    env.put(c.output, "old");
    env.set_read_only(c.output, true);
    const auto before = env.files();
    Outcome o = run_with(env, {c.input});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "\ncould not open file for write\n");
    EXPECT_EQ(env.files(), before);
  }
}

}  // namespace
}  // namespace mcvt
