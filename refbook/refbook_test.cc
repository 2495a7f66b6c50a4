#include "refbook/refbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dos/interrupt.h"
#include "dos/mem_env.h"
#include "dos/program.h"
#include "testing/interrupt_sweep.h"
#include "testing/testing.h"

namespace refbook {
namespace {

const std::string prompt =
    "\nEnter page length (usually 60 for laser printers, 66 for others)\npage length: ";
const std::string scale = "\ncreating MANUAL.REF\n" + std::string(55, '\xFA') + "\xFE\n";
const std::string closing =
    "\xFE\n\nYou may now print MANUAL.REF to create a User Reference Manual.\n";
const std::string disk_full = "\nerror writing to 'MANUAL.REF', disk full?\n";
const std::string aborted = "\noperation aborted\n";

// Version 2, then <F1> for command 257 and the end of the records.
const std::string key_file("\x02\x00\x3B\x01\x00\x00\xFF\xFF", 8);

struct Outcome {
  int status;
  std::string out, err;
};

Outcome run(dos::MemEnv& env, const std::string& answer, std::vector<std::string> args = {}) {
  dos::StringConsole console(answer);
  int status = run_refbook(args, env, console);
  return {status, console.out_text(), console.err_text()};
}

// The pages of a manual: the text between form feeds.
std::vector<std::string> pages_of(const std::string& manual) {
  std::vector<std::string> pages;
  std::size_t from = 0;
  for (std::size_t ff; (ff = manual.find('\f', from)) != std::string::npos; from = ff + 1) {
    pages.push_back(manual.substr(from, ff - from));
  }
  EXPECT_EQ(from, manual.size()) << "the manual ends with a form feed";
  return pages;
}

TEST(RunRefbook, TalksOnStandardErrorAndBuildsTheManual) {
  dos::MemEnv env;
  env.put("DEFAULT.KEY", key_file);
  env.put("ONLINE.HLP", "!Up,257\n\nUp    \n|\nsecond page\n");
  Outcome r = run(env, "60\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, prompt + scale + "\xFA\xFA" + closing);
  std::vector<std::string> pages = pages_of(*env.get("MANUAL.REF"));
  ASSERT_EQ(pages.size(), 4u);  // title, contents, two help pages
  EXPECT_NE(pages[2].find("          Up" + std::string(52, ' ') + "<F1>\r\n"), std::string::npos);
  EXPECT_NE(pages[3].find("          second page\r\n"), std::string::npos);
}

TEST(RunRefbook, WithoutKeyBindingsTheHelpLinesStayAsTheyAre) {
  for (const char* key : {"", "\x01\x00\x3B\x01"}) {
    SCOPED_TRACE(testing_support::escape_bytes(key));
    dos::MemEnv env;
    if (*key) env.put("DEFAULT.KEY", std::string(key, 4));
    env.put("ONLINE.HLP", "!Up,257\n\nUp    here\n");
    Outcome r = run(env, "60\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, *key ? "\nuse KEYSETUP.EXE to convert old keyboard files\n(KEYSETUP.EXE is "
                            "not part of these tools: tavro-mkkey SOURCE DEFAULT.KEY builds a key "
                            "file from a text of the bindings)\n"
                          : "\nerror opening 'DEFAULT.KEY' for read\n");
    EXPECT_EQ(r.err, "using default key bindings\n" + prompt + scale + "\xFA" + closing);
    EXPECT_NE(env.get("MANUAL.REF")->find("          Up    here\r\n"), std::string::npos);
  }
}

TEST(RunRefbook, SideDocumentsComeBetweenTitleAndContents) {
  dos::MemEnv env;
  env.put("ONLINE.HLP", "help\n");
  env.put("LICENSE.DOC", "license\n");
  env.put("ombudsmn.asp", "ombudsman\n");
  env.put("Register.Me", "register\n");
  env.put("INVOICE.DOC", "invoice\n");
  ASSERT_EQ(run(env, "60\n").status, 0);
  std::vector<std::string> pages = pages_of(*env.get("MANUAL.REF"));
  ASSERT_EQ(pages.size(), 7u);
  const std::string top = "\r\n\r\n\r\n\r\n";
  EXPECT_EQ(pages[1], top + "          license\r\n");
  EXPECT_EQ(pages[2], top + "          ombudsman\r\n");
  EXPECT_EQ(pages[3], top + "register\r\n");
  EXPECT_EQ(pages[4], top + "invoice\r\n");
  EXPECT_NE(pages[5].find("Table of Contents"), std::string::npos);
  EXPECT_NE(pages[6].find("          help\r\n"), std::string::npos);

  // Without them the contents follow the title page directly.
  dos::MemEnv bare;
  bare.put("ONLINE.HLP", "help\n");
  ASSERT_EQ(run(bare, "60\n").status, 0);
  pages = pages_of(*bare.get("MANUAL.REF"));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_NE(pages[1].find("Table of Contents"), std::string::npos);
}

TEST(RunRefbook, EndsOfTheRun) {
  const std::string usage =
      "Usage: refbook\n  Creates a formatted, printable User Reference Manual from\n  the online "
      "help text file ONLINE.HLP.  Output is to a file\n  in the current directory named "
      "MANUAL.REF.\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool help = true;
    bool manual_is_directory = false;
    std::string answer = "60\n";
    std::int64_t space = -1;
    bool close_fails = false;
    int status;
    std::string err;
    // Afterwards; "old" when untouched, which every end but success leaves.
    std::optional<std::string> manual;
  } cases[] = {
      {"an argument", {"x"}, true, false, "60\n", -1, false, 1, usage, "old"},
      {"two arguments", {"", ""}, true, false, "60\n", -1, false, 1, usage, "old"},
      {"help with more", {"--help", "x"}, true, false, "60\n", -1, false, 1, usage, "old"},
      {"help in capitals", {"--HELP"}, true, false, "60\n", -1, false, 1, usage, "old"},
      {"-H", {"-H"}, true, false, "60\n", -1, false, 1, usage, "old"},
      {"version with more", {"--version", "-h"}, true, false, "60\n", -1, false, 1, usage, "old"},
      {"no help text",
       {},
       false,
       false,
       "60\n",
       -1,
       false,
       1,
       "could not open 'ONLINE.HLP' for read\n",
       "old"},
      {"the manual cannot be opened",
       {},
       true,
       true,
       "60\n",
       -1,
       false,
       1,
       "could not open 'MANUAL.REF' for write\n",
       std::nullopt},
      {"page length 19", {}, true, false, "19\n", -1, false, 1, prompt + aborted, "old"},
      {"page length 32768", {}, true, false, "32768\n", -1, false, 1, prompt + aborted, "old"},
      // Not wrapped round to 60 as a 16-bit count would.
      {"page length 65596", {}, true, false, "65596\n", -1, false, 1, prompt + aborted, "old"},
      {"page length -65476", {}, true, false, "-65476\n", -1, false, 1, prompt + aborted, "old"},
      {"no answer before the end of the input",
       {},
       true,
       false,
       "",
       -1,
       false,
       1,
       prompt + aborted,
       "old"},
      {"aborted, and the close fails",
       {},
       true,
       false,
       "5\n",
       -1,
       true,
       255,
       prompt + aborted,
       "old"},
      {"the disk fills up",
       {},
       true,
       false,
       "60\n",
       5000,
       false,
       255,
       prompt + scale + "\xFA" + disk_full,
       "old"},
      {"the close fails",
       {},
       true,
       false,
       "60\n",
       -1,
       true,
       255,
       prompt + scale + "\xFA" + closing,
       "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dos::MemEnv env;
    env.put("DEFAULT.KEY", key_file);
    // One page of help text, 4000 bytes and more in the manual.
    std::string help;
    for (int i = 0; i < 40; ++i) help += std::string(90, 'h') + "\n";
    if (c.help) env.put("ONLINE.HLP", help);
    if (c.manual_is_directory) {
      env.add_directory("MANUAL.REF");
    } else {
      env.put("MANUAL.REF", "old");
    }
    if (c.space >= 0) env.set_space(c.space);
    env.fail_closes(c.close_fails);
    Outcome r = run(env, c.answer, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    if (c.manual) {
      EXPECT_EQ(env.get("MANUAL.REF"), c.manual);
    }
  }
}

// A word standing alone, as typed, asks for the usage text or the version
// on standard output; nothing is opened.
TEST(RunRefbook, HelpAndVersion) {
  const std::string usage =
      "Usage: refbook\n  Creates a formatted, printable User Reference Manual from\n  the online "
      "help text file ONLINE.HLP.  Output is to a file\n  in the current directory named "
      "MANUAL.REF.\n";
  // Help lists the options that main() takes, after the usage text.
  const std::string options =
      "Options:\n"
      "  --pdf               also make MANUAL.PDF, page for page\n"
      "  --paper NAME        its paper: a4, letter, legal or another of\n"
      "                      libpaper's names (default: the system's paper)\n"
      "  --help              this text\n"
      "  --version           the program's version\n";
  struct Case {
    const char* arg;
    std::string out;
  } cases[] = {
      {"--help", usage + options},
      {"-h", usage + options},
      {"/?", usage + options},
      {"--version", "refbook (TAVRO tools) " + std::string(dos::version()) + "\n"},
  };
  for (const auto& c : cases) {
    dos::MemEnv env;
    env.put("ONLINE.HLP", "help\n");
    Outcome r = run(env, "60\n", {c.arg});
    EXPECT_EQ(r.status, 0) << c.arg;
    EXPECT_EQ(r.out, c.out) << c.arg;
    EXPECT_EQ(r.err, "") << c.arg;
    EXPECT_EQ(env.files().size(), 1u) << c.arg;
  }
}

// The longest page a 16-bit count holds is taken.
TEST(RunRefbook, PagesOf32767Lines) {
  dos::MemEnv env;
  env.put("ONLINE.HLP", "help\n");
  Outcome r = run(env, "32767\n");
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> pages = pages_of(*env.get("MANUAL.REF"));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(std::count(pages[2].begin(), pages[2].end(), '\n'), 32767 - 1);
}

TEST(RunRefbook, AReadErrorInTheHelpTextIsNoSuccess) {
  dos::MemEnv env;
  std::string help;
  for (int i = 0; i < 100; ++i) help += "line " + std::to_string(i) + "\n";
  env.put("ONLINE.HLP", help);
  env.fail_reads("ONLINE.HLP", 500);
  Outcome r = run(env, "20\n");
  EXPECT_EQ(r.status, 1);
  // 500 bytes are lines 0 to 62 and "line 6" of line 63: six pages of 20.
  std::string marks(6, '\xFA');
  EXPECT_EQ(r.err, "using default key bindings\n" + prompt + scale + marks +
                       "\nerror reading 'ONLINE.HLP'\n");
  // A manual that lacks the rest is not put in place.
  EXPECT_FALSE(env.get("MANUAL.REF"));
  EXPECT_EQ(env.files().size(), 1u);

  // A close that fails as well is still the worse end.
  env.fail_closes(true);
  EXPECT_EQ(run(env, "20\n").status, 255);
}

TEST(RunRefbook, AFullDiskIsReportedWhereverTheWriteFails) {
  // A disk that fills in the title page shows at the end, before the
  // closing message would claim success.
  for (const char* help : {"", "one line\n"}) {
    dos::MemEnv env;
    env.put("ONLINE.HLP", help);
    env.set_space(100);
    Outcome r = run(env, "60\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err,
              "using default key bindings\n" + prompt + scale + (*help ? "\xFA" : "") + disk_full);
    // The 100 bytes that fitted went to a temporary file, now gone.
    EXPECT_EQ(env.files().size(), 1u);
  }
}

// What comes after the manual (the PDF of --pdf) runs only after a normal
// end, once MANUAL.REF is complete and closed, and its result is the status.
TEST(RunRefbook, AfterTheManualOnlyAfterANormalEnd) {
  struct Case {
    const char* what;
    std::string answer;
    std::function<void(dos::MemEnv&)> spoil;
    bool called;
  };
  const Case cases[] = {
      {"normal end", "60\n", [](dos::MemEnv&) {}, true},
      {"aborted answer", "19\n", [](dos::MemEnv&) {}, false},
      {"full disk", "60\n", [](dos::MemEnv& e) { e.set_space(100); }, false},
      {"help text read error", "60\n", [](dos::MemEnv& e) { e.fail_reads("ONLINE.HLP", 3); },
       false},
      {"failed close", "60\n", [](dos::MemEnv& e) { e.fail_closes(true); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dos::MemEnv env;
    env.put("ONLINE.HLP", "help\n");
    c.spoil(env);
    dos::StringConsole console(c.answer);
    std::string manual_then;
    bool called = false;
    int status = run_refbook({}, env, console, [&](const ManualMap&, dos::OutputFile& manual) {
      called = true;
      // Closed, but not yet in place: that is the caller's to do.
      EXPECT_FALSE(env.get("MANUAL.REF"));
      manual_then = env.get(manual.temporary()).value_or("");
      EXPECT_TRUE(manual.commit());
      return 7;
    });
    EXPECT_EQ(called, c.called);
    if (c.called) {
      EXPECT_EQ(status, 7);
      EXPECT_EQ(manual_then, *env.get("MANUAL.REF"));
      EXPECT_TRUE(manual_then.ends_with("\f"));
      EXPECT_NE(manual_then.find("          help\r\n"), std::string::npos);
    } else {
      EXPECT_NE(status, 7);
    }
  }
}

// Stopped at the prompt, before anything was written, or before any write
// of a manual larger than the stream's block: the run ends as interrupted,
// says nothing more, and leaves the older manual as it was. What comes
// after the manual is never begun.
TEST(RunRefbook, InterruptedAtEveryWrite) {
  std::string help;
  for (int i = 0; i < 30000; ++i) help += "line " + std::to_string(i) + " of the help text\n";
  testing_support::InterruptSweep sweep;
  sweep.stdin_data = "60\n";
  sweep.setup = [&](dos::MemEnv& env) {
    env.put("ONLINE.HLP", help);
    env.put("MANUAL.REF", "an older manual");
  };
  bool after_manual = false;
  sweep.run = [&](dos::Env& env, dos::Console& console) {
    after_manual = false;
    return run_refbook({}, env, console, [&](const ManualMap&, dos::OutputFile& manual) {
      after_manual = true;
      return manual.commit() ? 0 : 255;
    });
  };
  auto result = sweep_interrupts(sweep, [&](const testing_support::SweptRun& r) {
    EXPECT_FALSE(after_manual);
    EXPECT_EQ(r.err.find("You may now print"), std::string::npos);
    EXPECT_EQ(r.err.find("error"), std::string::npos);
  });
  EXPECT_EQ(result.complete.status, 0);
  EXPECT_GE(result.writes, 2) << "a manual of more than one block";
}

// A MANUAL.REF the user may not write is one that cannot be opened for
// writing: refused before the prompt, and left as it was.
TEST(RunRefbook, AManualTheUserMayNotWriteIsNotOpened) {
  dos::MemEnv env;
  env.put("ONLINE.HLP", "help\n");
  env.put("MANUAL.REF", "an older manual");
  env.set_read_only("MANUAL.REF", true);
  Outcome r = run(env, "60\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("could not open 'MANUAL.REF' for write\n")) << r.err;
  EXPECT_EQ(r.err.find("page length"), std::string::npos);
  EXPECT_EQ(env.get("MANUAL.REF"), "an older manual");
  EXPECT_EQ(env.files().size(), 2u);
}

}  // namespace
}  // namespace refbook
