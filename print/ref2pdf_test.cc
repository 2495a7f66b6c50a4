/*
 * Checks how a PDF name is derived from a text name, and how the command line is sorted into help,
 * version, usage errors and bad values. The name test calls default_pdf_name directly, while the
 * others pass argument lists to run_ref2pdf and compare its status with what a StringConsole
 * collected. The argument lists are chosen to end before rendering, so no input file is needed.
 */
#include "print/ref2pdf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/program.h"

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
  // Help counts only as the sole argument. An option that comes last has no value to take, so
  // "--paper" there is refused like an unknown option.
  const Case cases[] = {
      {{"--help"}, 0, true, false},
      {{"-h"}, 0, true, false},
      {{"/?"}, 0, true, false},
      {{}, 1, false, true},
      {{"a", "b", "c"}, 1, false, true},
      {{"--help", "a"}, 1, false, true},
      {{"--paper"}, 1, false, true},
      {{"--lines"}, 1, false, true},
      {{"a", "--title"}, 1, false, true},
      {{"a", "--paper"}, 1, false, true},
      {{"--font", "", "a"}, 1, false, true},
      {{"--verbose", "a"}, 1, false, true},
  };
  for (const Case& c : cases) {
    // A fresh console for each case keeps earlier output from satisfying a later check.
    dos::StringConsole console;
    EXPECT_EQ(print::run_ref2pdf(c.args, console), c.status) << ::testing::PrintToString(c.args);
    bool out = console.out_text().starts_with("Usage: ref2pdf ");
    bool err = console.err_text().starts_with("Usage: ref2pdf ");
    EXPECT_EQ(out, c.usage_out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(err, c.usage_err) << ::testing::PrintToString(c.args);
  }
  // Help lists the options after the usage text.
  dos::StringConsole help;
  EXPECT_EQ(print::run_ref2pdf({"--help"}, help), 0);
  for (const char* option :
       {"--paper", "--landscape", "--lines", "--header", "--title", "--font", "--version"}) {
    // The line break, indent and trailing space make the match an option heading its own line, not
    // a mention in the synopsis.
    EXPECT_NE(help.out_text().find("\n  " + std::string(option) + " "), std::string::npos)
        << option;
  }
  dos::StringConsole console;
  EXPECT_EQ(print::run_ref2pdf({"--version"}, console), 0);
  EXPECT_EQ(console.out_text(), dos::version_line("ref2pdf"));
  EXPECT_EQ(console.err_text(), "");
}

// Values out of range have a message of their own, and nothing is written.
TEST(Ref2pdf, BadValuesAreNamed) {
  // The rows sharing this text try 19 and 32768, just outside the range, then malformed numbers
  // and one too large for 64 bits.
  const std::string lines = "ref2pdf: --lines takes a number from 20 to 32767\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--paper", "a5", "a"}, "ref2pdf: unknown paper size 'a5' (letter or a4)\n"},
      {{"a", "--paper", "Letter"}, "ref2pdf: unknown paper size 'Letter' (letter or a4)\n"},
      {{"--lines", "19", "a"}, lines},
      {{"--lines", "32768", "a"}, lines},
      {{"--lines", "", "a"}, lines},
      {{"--lines", "+66", "a"}, lines},
      {{"--lines", "66x", "a"}, lines},
      {{"--lines", "99999999999999999999", "a"}, lines},
  };
  for (const auto& [args, err] : cases) {
    dos::StringConsole console;
    EXPECT_EQ(print::run_ref2pdf(args, console), 1) << ::testing::PrintToString(args);
    EXPECT_EQ(console.err_text(), err);
    // The "writing" line goes out before rendering, so empty output shows the run stopped earlier.
    EXPECT_EQ(console.out_text(), "");
  }
}

}  // namespace
