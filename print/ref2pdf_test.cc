#include "print/ref2pdf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/program.h"

namespace {

TEST(Ref2pdf, DefaultNameReplacesTheExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"MANUAL.REF", "MANUAL.pdf"},
      {"chart.txt", "chart.pdf"},
      {"A.TXT.001", "A.TXT.pdf"},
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
      {{"a", "b", "c"}, 1, false, true},
      {{"--help", "a"}, 1, false, true},
      {{"--paper", "legal", "a"}, 1, false, true},
      {{"--paper"}, 1, false, true},
      {{"a", "--paper"}, 1, false, true},
      {{"--font", "", "a"}, 1, false, true},
      {{"--verbose", "a"}, 1, false, true},
  };
  for (const Case& c : cases) {
    dos::StringConsole console;
    EXPECT_EQ(print::run_ref2pdf(c.args, console), c.status) << ::testing::PrintToString(c.args);
    bool out = console.out_text().starts_with("Usage: ref2pdf ");
    bool err = console.err_text().starts_with("Usage: ref2pdf ");
    EXPECT_EQ(out, c.usage_out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(err, c.usage_err) << ::testing::PrintToString(c.args);
  }
  dos::StringConsole console;
  EXPECT_EQ(print::run_ref2pdf({"--version"}, console), 0);
  EXPECT_EQ(console.out_text(), dos::version_line("ref2pdf"));
  EXPECT_EQ(console.err_text(), "");
}

}  // namespace
