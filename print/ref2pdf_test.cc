#include "print/ref2pdf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dos/console.h"
#include "dos/mem_env.h"
#include "dos/program.h"
#include "print/paper.h"

namespace {

// Only a dot past the first character of the last path component starts an extension. In
// "docs/.hidden" that component starts at index 5, where the dot also is, so ".pdf" is appended.
TEST(Ref2pdf, DefaultNameReplacesTheExtension) {
  const std::pair<std::string, std::string> cases[] = {
      // An extension in capitals, as DOS writes names, keeps to capitals.
      {"MANUAL.REF", "MANUAL.PDF"},
      {"MANUAL.R2", "MANUAL.PDF"},
      {"chart.txt", "chart.pdf"},
      {"Notes.Txt", "Notes.pdf"},
      {"NOTES.TXt", "NOTES.pdf"},
      {"A.TXT.001", "A.TXT.pdf"},  // no letters
      {"dir.v2/ONE.DOC", "dir.v2/ONE.PDF"},
      {"README", "README.pdf"},
      {"dir.v2/README", "dir.v2/README.pdf"},
      {"DIR.V2\\README", "DIR.V2\\README.pdf"},
      {".profile", ".profile.pdf"},
      {"docs/.hidden", "docs/.hidden.pdf"},
  };
  for (const auto& [text, pdf] : cases) EXPECT_EQ(print::default_pdf_name(text), pdf) << text;
}

TEST(Ref2pdf, HelpVersionAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usage_out;  // the usage text on standard output
    bool usage_err;  // ... or on standard error
  };
  const Case cases[] = {
      {{"--help"}, 0, true, false},
      {{"-h"}, 0, true, false},
      {{"/?"}, 0, true, false},
      {{}, 1, false, true},
      {{"--help", "a"}, 1, false, true},
      {{"a", "--version"}, 1, false, true},
      // An option that is not known is never a FILE, wherever it stands.
      {{"-x", "a"}, 1, false, true},
      {{"a", "-x"}, 1, false, true},
      {{"--x", "a"}, 1, false, true},
      {{"a", "--PAPER", "a4"}, 1, false, true},
      {{"-oa.pdf", "a"}, 1, false, true},
      // A value missing at the end, or given to a switch.
      {{"--paper"}, 1, false, true},
      {{"--lines"}, 1, false, true},
      {{"a", "--title"}, 1, false, true},
      {{"a", "--paper"}, 1, false, true},
      {{"a", "--codepage"}, 1, false, true},
      {{"a", "-o"}, 1, false, true},
      {{"a", "--output"}, 1, false, true},
      {{"--landscape=yes", "a"}, 1, false, true},
      {{"--header=", "a"}, 1, false, true},
      // Only options after "--".
      {{"--landscape", "--"}, 1, false, true},
      // Empty names.
      {{"--font", "", "a"}, 1, false, true},
      {{"--font=", "a"}, 1, false, true},
      {{"-o", "", "a"}, 1, false, true},
      {{"--output=", "a"}, 1, false, true},
      {{"--verbose", "a"}, 1, false, true},
  };
  for (const Case& c : cases) {
    dos::StringConsole console;
    dos::MemEnv env;
    EXPECT_EQ(print::run_ref2pdf(c.args, env, console), c.status)
        << ::testing::PrintToString(c.args);
    bool out = console.out_text().starts_with("Usage: ref2pdf ");
    bool err = console.err_text().starts_with("Usage: ref2pdf ");
    EXPECT_EQ(out, c.usage_out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(err, c.usage_err) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(env.files().empty()) << ::testing::PrintToString(c.args);
  }
  // Help lists the options after the usage text.
  dos::StringConsole help;
  EXPECT_EQ(print::run_ref2pdf({"--help"}, help), 0);
  for (const char* option : {"-o, --output", "--paper", "--landscape", "--lines", "--codepage",
                             "--header", "--title", "--font", "--version"}) {
    EXPECT_NE(help.out_text().find("\n  " + std::string(option) + " "), std::string::npos)
        << option;
  }
  dos::StringConsole console;
  EXPECT_EQ(print::run_ref2pdf({"--version"}, console), 0);
  EXPECT_EQ(console.out_text(), dos::version_line("ref2pdf"));
  EXPECT_EQ(console.err_text(), "");
}

// Values out of range have a message of their own, in both forms of the
// option, and nothing is written.
TEST(Ref2pdf, BadValuesAreNamed) {
  const std::string lines = "ref2pdf: --lines takes a number from 20 to 32767\n";
  const std::string codepage =
      "ref2pdf: --codepage takes 437, 850, 852, 855, 857, 860, 861, 863, 865, 866 or 869\n";
  const std::string papers = print::unknown_paper_message("ref2pdf", "b11");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--paper", "b11", "a"}, papers},
      {{"a", "--paper=b11"}, papers},
      {{"--paper", "", "a"}, print::unknown_paper_message("ref2pdf", "")},
      {{"--lines", "19", "a"}, lines},
      {{"--lines=32768", "a"}, lines},
      {{"--lines", "", "a"}, lines},
      {{"--lines", "+66", "a"}, lines},
      {{"--lines", "66x", "a"}, lines},
      {{"--lines", "99999999999999999999", "a"}, lines},
      {{"--codepage", "1252", "a"}, codepage},
      {{"a", "--codepage=858"}, codepage},
      {{"--codepage", "-437", "a"}, codepage},
      {{"--codepage", "", "a"}, codepage},
      {{"--codepage", "437437437437437437437437", "a"}, codepage},
      // The first value that is not taken is the one told.
      {{"--lines", "5", "--paper", "b11", "a"}, lines},
  };
  for (const auto& [args, err] : cases) {
    dos::StringConsole console;
    dos::MemEnv env;
    EXPECT_EQ(print::run_ref2pdf(args, env, console), 1) << ::testing::PrintToString(args);
    EXPECT_EQ(console.err_text(), err);
    EXPECT_EQ(console.out_text(), "");
    EXPECT_TRUE(env.files().empty());
  }
}

// The paper names in any case, and the message of one that is not known
// listing them all.
TEST(Ref2pdf, PaperNames) {
  for (const char* name : {"a4", "A4", "Letter", "LEGAL", "a5", "dl", "Comm10", "ARCHa"}) {
    EXPECT_TRUE(print::known_paper(name)) << name;
  }
  EXPECT_EQ(print::paper_name("A4"), "a4");
  EXPECT_EQ(print::paper_name("COMM10"), "Comm10");
  for (const char* name : {"", "b11", "a4paper", "letter "}) {
    EXPECT_FALSE(print::known_paper(name)) << name;
  }
  std::string message = print::unknown_paper_message("refbook", "b11");
  EXPECT_TRUE(message.starts_with("refbook: unknown paper size 'b11' (a4, letter, note, legal, "))
      << message;
  EXPECT_TRUE(message.ends_with(", csheet, dsheet or esheet)\n")) << message;
  // Every name taken, each once.
  std::string list = message.substr(message.find('(') + 1);
  list = list.substr(0, list.find(')'));
  std::vector<std::string> listed;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t comma = std::min(list.find(", ", at), list.find(" or ", at));
    listed.push_back(list.substr(at, comma - at));
    at = comma == std::string::npos ? list.size() + 1 : list.find(' ', comma + 1) + 1;
  }
  std::vector<std::string> names;
  for (const print::Paper& paper : print::known_papers()) names.push_back(paper.name);
  EXPECT_EQ(listed, names);
}

// The progress line: on a terminal only, one line rewritten in place, the
// first and last page always shown, and cleared at the end.
TEST(Ref2pdf, TheProgressLineIsForATerminalOnly) {
  {
    dos::StringConsole console;
    print::ProgressLine progress(console);
    for (std::size_t page = 1; page <= 3; ++page) progress.show(page, 3);
    progress.clear();
    EXPECT_EQ(console.err_text(), "") << "nothing goes into a pipe or a file";
  }
  dos::StringConsole console;
  console.set_err_terminal(true);
  {
    print::ProgressLine progress(console);
    // Pages come faster than a tenth of a second: only the first and the
    // last are shown.
    for (std::size_t page = 1; page <= 500; ++page) progress.show(page, 500);
    progress.clear();
    progress.clear();
  }
  EXPECT_EQ(console.err_text(), "\rpage 1 of 500\rpage 500 of 500\r" + std::string(15, ' ') + "\r");
  EXPECT_EQ(console.out_text(), "");

  // Where the count of all is not known, and shorter lines after longer
  // ones: blanks cover what the longer line left. A line that is not
  // cleared goes when the object does.
  dos::StringConsole slow;
  slow.set_err_terminal(true);
  {
    print::ProgressLine progress(slow);
    progress.show(9, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    progress.show(12, 0);
  }
  EXPECT_EQ(slow.err_text(), "\rpage 9 of 10\rpage 12     \r" + std::string(12, ' ') + "\r");
}

}  // namespace
