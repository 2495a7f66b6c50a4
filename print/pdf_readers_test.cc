// The PDF writer's files as the independent readers take them: every file,
// over texts and options that reach each part of the writer, opens in
// poppler, MuPDF and Ghostscript without a word and passes qpdf's check,
// holds one embedded subset font with its Unicode map, and gives back every
// glyph drawn, in the text's order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/mem_env.h"
#include "print/codepage.h"
#include "print/cp437.h"
#include "print/pdf.h"
#include "testing/pdf_check.h"
#include "testing/testing.h"

namespace {

using testing_support::check_pdf;
using testing_support::PdfCheck;
using testing_support::TempDir;
using testing_support::write_file;

// The glyphs of a text as its text layer must give them back, in UTF-8,
// without blanks and line and page ends (which a reader lays out as it
// sees fit).
std::string drawn(const std::string& text, int codepage) {
  const auto& glyphs = print::codepage_glyphs(codepage);
  std::string out;
  for (char ch : text.substr(0, text.find('\x1A'))) {
    if (ch == '\r' || ch == '\n' || ch == '\f' || ch == '\t') continue;
    char32_t g = glyphs[static_cast<unsigned char>(ch)];
    if (g != U' ' && g != U'\u00A0') out += print::utf8(g);
  }
  return out;
}

// The text layer the same way.
std::string without_blanks(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == ' ' || utf8[i] == '\n' || utf8[i] == '\f') continue;
    if (utf8.compare(i, 2, "\xC2\xA0") == 0) {
      ++i;
      continue;
    }
    out += utf8[i];
  }
  return out;
}

std::string lines(int count, const std::string& line) {
  std::string s;
  for (int i = 0; i < count; ++i) s += line;
  return s;
}

// Every byte from the space up, 16 a line.
std::string upper_bytes() {
  std::string s;
  for (int b = 0x20; b <= 0xFF; ++b) {
    s += static_cast<char>(b);
    if (b % 16 == 15) s += "\r\n";
  }
  return s;
}

std::string boxed_page() {
  return "\xC9" + std::string(20, '\xCD') + "\xBB\r\n" +
         "\xBA Caf\x82 na\x8Bve \x9A\x81\x84 \xBA\r\n" + "\xC8" + std::string(20, '\xCD') +
         "\xBC\r\n";
}

struct Case {
  const char* what;
  std::string text;
  print::PdfOptions options;
  bool compare_text = true;  // false where the header adds its own words
};

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"a boxed code page 437 page with accents", boxed_page(), {}});
  c.push_back({"an overstruck line", "Name\r____\r\nplain\r\n", {}});
  c.push_back({"CR line ends alone", "first\rsecond\rthird\r", {}});
  c.push_back({"the control pictures",
               "\x01\x02\x03\x04\x05\x06\x07\x08\x0B\x0E\x0F\x10\x11"
               "\x12\x13\x14\x15\x16\x17\x18\x19\x1B\x1C\x1D\x1E\x1F\x7F\r\n",
               {}});
  {
    print::PdfOptions o;
    o.landscape = true;
    c.push_back({"a 132-column listing in landscape",
                 lines(70, std::string(132, '=') + "\r\n") + lines(10, "x\ty\r\n"), o});
  }
  c.push_back({"a line of 3,000 columns among short ones",
               "short\r\n" + std::string(3000, 'L') + "\r\nshort again\r\n",
               {}});
  {
    print::PdfOptions o;
    o.page_lines = 20;
    o.paper = "a4";
    c.push_back({"pages of 20 lines, form feeds between",
                 lines(45, "a line\r\n") + "\f" + lines(3, "after\r\n") + "\f\f", o});
  }
  {
    print::PdfOptions o;
    o.header = true;
    o.header_name = "TEXT.TXT";
    o.title = "Caf\xC3\xA9";
    o.page_labels = {"i", "ii"};
    o.outline = {{.title = "One", .page = 0, .line = 2, .level = 0},
                 {.title = "Two", .page = 1, .line = 0, .level = 1}};
    c.push_back({"the header, labels and an outline", lines(130, "text\r\n"), o, false});
  }
  c.push_back({"an empty text", "", {}});
  for (int cp : {437, 850, 852, 855, 857, 860, 861, 863, 865, 866, 869}) {
    print::PdfOptions o;
    o.codepage = cp;
    c.push_back({"every byte in its code page", upper_bytes(), o});
  }
  return c;
}

TEST(PdfReaders, EveryPdfOpensInEachReaderAndGivesItsTextBack) {
  if (auto missing = testing_support::missing_pdf_readers(); !missing.empty()) {
    GTEST_SKIP() << missing.front() << " is not installed";
  }
  testing_support::set_env("SOURCE_DATE_EPOCH", "1767225600");
  for (Case& c : cases()) {
    SCOPED_TRACE(std::string(c.what) + ", code page " + std::to_string(c.options.codepage));
    if (c.options.paper.empty()) c.options.paper = "letter";
    TempDir dir;
    dos::MemEnv env;
    env.put("TEXT.TXT", c.text);
    print::PdfOutcome outcome = print::render_pdf(env, "TEXT.TXT", "TEXT.PDF", c.options);
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    write_file(dir / "TEXT.PDF", *env.get("TEXT.PDF"));
    PdfCheck pdf = check_pdf(dir / "TEXT.PDF");
    EXPECT_TRUE(pdf.accepted()) << pdf.complaints();
    if (c.compare_text) {
      EXPECT_EQ(without_blanks(pdf.text), drawn(c.text, c.options.codepage));
    }
    if (c.text.empty()) continue;
    ASSERT_EQ(pdf.fonts.size(), 1u);
    EXPECT_EQ(pdf.fonts[0].type, "CID TrueType");
    EXPECT_TRUE(pdf.fonts[0].embedded);
    EXPECT_TRUE(pdf.fonts[0].subset);
    EXPECT_TRUE(pdf.fonts[0].to_unicode);
    EXPECT_NE(pdf.fonts[0].name.find("+DejaVuSansMono"), std::string::npos) << pdf.fonts[0].name;
  }
  testing_support::unset_env("SOURCE_DATE_EPOCH");
}

// The PDF of a text, as the readers take it.
PdfCheck pdf_of(const std::string& text, print::PdfOptions options) {
  if (options.paper.empty()) options.paper = "letter";
  TempDir dir;
  dos::MemEnv env;
  env.put("TEXT.TXT", text);
  print::PdfOutcome outcome = print::render_pdf(env, "TEXT.TXT", "TEXT.PDF", options);
  EXPECT_TRUE(outcome.ok) << outcome.reason;
  write_file(dir / "TEXT.PDF", env.get("TEXT.PDF").value_or(""));
  return check_pdf(dir / "TEXT.PDF");
}

// A line struck over by a CR that wraps: its rows are copied one after
// another, so each strike's characters that fall on a row before the end
// of an earlier strike must come after that end, where they were typed.
TEST(PdfReaders, AStruckLineThatWrapsKeepsItsCharactersInOrder) {
  if (auto missing = testing_support::missing_pdf_readers(); !missing.empty()) {
    GTEST_SKIP() << missing.front() << " is not installed";
  }
  // The columns of a row, as a line far wider than the page is cut.
  const std::string wide(1000, 'w');
  PdfCheck probe = pdf_of("x\r\n" + wide + "\r\n", {});
  ASSERT_FALSE(probe.pages().empty());
  const std::string page = probe.pages()[0];
  std::size_t from = page.find('w');
  ASSERT_NE(from, std::string::npos);
  const std::size_t w = page.find('\n', from) - from;
  ASSERT_GE(w, 132u);
  ASSERT_LT(w, 1000u);
  auto run = [](std::size_t n, char c) { return std::string(n, c); };
  print::PdfOptions one_row_a_page;
  one_row_a_page.page_lines = 1;
  struct StruckCase {
    const char* what;
    std::string text;
    print::PdfOptions options = {};
  };
  const StruckCase cases[] = {
      {"the fuzz target's finding, no-break spaces widened to wrap",
       "\nINT" + run(w - 30, '\xFF') + "ERRUPTS: for those who write programs,\r\xBE\r\n"},
      {"a short strike over a long one", run(w + 10, 'a') + "\r__\r\n"},
      {"a long strike over a short one", "ab\r" + run(w + 5, 'x') + "\r\nnext\r\n"},
      {"strikes on several rows",
       run(2 * w + 3, 'a') + "\r" + run(w + 2, 'b') + "\rc\r" + run(2 * w, 'd') + "\r\n"},
      {"the first strike fills its row exactly", run(w, 'a') + "\rb\r\n"},
      {"the first strike ends one past its row", run(w + 1, 'a') + "\rb\r\n"},
      {"the CR at the start of the second row",
       run(w - 1, 'a') + "\r" + run(w, 'b') + "\r" + run(w + 1, 'c') + "\rd\r\n"},
      {"a first strike that ends in blanks on its second row",
       run(w, 'a') + "   \rb\r\n" + run(w, 'a') + std::string(3, '\0') + "\rb\r\n"},
      {"a blank strike between", run(w + 3, 'a') + "\r" + run(w + 3, ' ') + "\rb\r\n"},
      {"a tab in the second strike", run(w + 4, 'a') + "\r\tb\tc\r\n"},
      {"rows of the line on pages of their own", run(w + 4, 'a') + "\rb\r\nlast\r\n",
       one_row_a_page},
  };
  for (const StruckCase& c : cases) {
    SCOPED_TRACE(c.what);
    PdfCheck pdf = pdf_of(c.text, c.options);
    EXPECT_TRUE(pdf.accepted()) << pdf.complaints();
    EXPECT_EQ(without_blanks(pdf.text), drawn(c.text, 437));
  }
}

// The sample's manual as refbook --pdf makes it.
TEST(PdfReaders, TheSampleManual) {
  if (auto missing = testing_support::missing_pdf_readers(); !missing.empty()) {
    GTEST_SKIP() << missing.front() << " is not installed";
  }
  TempDir dir;
  for (const auto& e : std::filesystem::directory_iterator(SAMPLE_DIR)) {
    std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
  }
  testing_support::RunResult r =
      testing_support::run_program(REFBOOK_EXE, {"--pdf", "--paper", "a4"}, dir.path(),
                                   {.stdin_data = "60\n", .file_size_limit = std::nullopt});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  PdfCheck pdf = check_pdf(dir / "MANUAL.PDF");
  EXPECT_TRUE(pdf.accepted()) << pdf.complaints();
  EXPECT_EQ(without_blanks(pdf.text), drawn(*testing_support::read_file(dir / "MANUAL.REF"), 437));
  ASSERT_EQ(pdf.fonts.size(), 1u);
  EXPECT_TRUE(pdf.fonts[0].embedded && pdf.fonts[0].subset && pdf.fonts[0].to_unicode);
}

}  // namespace
