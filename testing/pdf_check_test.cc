// The reader check over small PDF files written by hand: a sound one that
// every reader takes, and files with the faults a writer makes, each of
// which the readers that notice it must be heard on.
#include "testing/pdf_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace {

using testing_support::check_pdf;
using testing_support::PdfCheck;
using testing_support::TempDir;
using testing_support::write_file;

// Each field defaults to no fault, so a case names only the one it sets and the rest of the file
// stays sound.
struct Faults {
  long xref_shift = 0;    // added to every offset of the cross-reference table
  long length_shift = 0;  // added to the content stream's /Length
  std::size_t cut = 0;    // bytes taken off the end
};

// A PDF of one page for each content stream, the text in Helvetica (which
// no reader needs embedded).
std::string hand_made_pdf(const std::vector<std::string>& contents, const Faults& faults = {}) {
  // Object n sits at index n - 1: the catalog is 1, the page tree 2, the font 3. The page tree
  // stays empty until the loop below has gathered its kids.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    // The page takes the next free number and its content stream the one after, so the two
    // push_backs must stay together in this order. Two contents give pages 4 and 6 with streams 5
    // and 7.
    const std::size_t page = objects.size() + 1;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
        "<< /F1 3 0 R >> >> /Contents " +
        std::to_string(page + 1) + " 0 R >>");
    objects.push_back("<< /Length " +
                      std::to_string(static_cast<long>(contents[i].size()) + faults.length_shift) +
                      " >>\nstream\n" + contents[i] + "\nendstream");
  }
  objects[1] =
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>";
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it points at the object's number; the first is 9,
    // the length of the header line.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // The table counts entry 0, the head of the free list, as well: five objects give "0 6".
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char entry[32];
    // An entry must be exactly 20 bytes, hence the zero padding and the space before the newline.
    // With xref_shift 3 the first object's 9 is written as 0000000012.
    std::snprintf(entry, sizeof entry, "%010ld 00000 n \n",
                  static_cast<long>(o) + faults.xref_shift);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  // The cut may not exceed the file's size, or the unsigned subtraction wraps. In a one-page file
  // a cut of 40 takes the 20 bytes from startxref on and 20 more out of the trailer dictionary.
  out.resize(out.size() - faults.cut);
  return out;
}

// The string goes between the parentheses unescaped, so it must hold no backslash or unbalanced
// parenthesis.
std::string text(const std::string& s) { return "BT /F1 12 Tf 72 720 Td (" + s + ") Tj ET"; }

// A macro, because GTEST_SKIP returns from the function it stands in, which has to be the test
// body itself.
#define NEED_READERS()                                                           \
  do {                                                                           \
    if (auto missing = testing_support::missing_pdf_readers(); !missing.empty()) \
      GTEST_SKIP() << missing.front() << " is not installed";                    \
  } while (0)

TEST(PdfCheck, ASoundFileIsTakenByEveryReaderWithItsTextAndFonts) {
  NEED_READERS();
  TempDir dir;
  write_file(dir / "good.pdf", hand_made_pdf({text("Hello"), text("World")}));
  PdfCheck pdf = check_pdf(dir / "good.pdf");
  EXPECT_TRUE(pdf.accepted()) << pdf.complaints();
  EXPECT_EQ(pdf.complaints(), "");
  // Six programs make seven reports, as mutool runs twice, for info and for draw.
  EXPECT_EQ(pdf.reports.size(), 7u);
  ASSERT_EQ(pdf.pages().size(), 2u) << pdf.text;
  EXPECT_EQ(pdf.pages()[0], "Hello\n");
  EXPECT_EQ(pdf.pages()[1], "World\n");
  // Both pages refer to the same font object, so it is listed once.
  ASSERT_EQ(pdf.fonts.size(), 1u);
  EXPECT_EQ(pdf.fonts[0].name, "Helvetica");
  EXPECT_EQ(pdf.fonts[0].type, "Type 1");
  EXPECT_EQ(pdf.fonts[0].encoding, "Standard");
  EXPECT_FALSE(pdf.fonts[0].embedded);
  EXPECT_FALSE(pdf.fonts[0].subset);
  EXPECT_FALSE(pdf.fonts[0].to_unicode);
  // Nothing of pdftoppm's pages is left behind, nor beside the file.
  EXPECT_EQ(testing_support::list_dir(dir.path()), std::vector<std::string>{"good.pdf"});
}

TEST(PdfCheck, EachFaultIsHeardFromTheReadersThatNoticeIt) {
  NEED_READERS();
  struct Case {
    const char* name;
    std::string pdf;
    // Readers, by the start of their command, that must complain.
    std::vector<std::string> heard;
  };
  // The lists are a minimum: another reader may complain too without failing the test. Ghostscript
  // is not expected to object to the last case, since it runs PostScript as well.
  const std::vector<Case> cases = {
      {"offsets off by three",
       hand_made_pdf({text("A")}, {.xref_shift = 3}),
       {"pdftotext", "pdffonts", "pdftoppm", "mutool info", "mutool draw", "gs", "qpdf"}},
      {"a stream longer than its /Length",
       hand_made_pdf({text("A")}, {.length_shift = 5}),
       {"pdftotext", "pdftoppm", "mutool draw", "qpdf"}},
      {"unbalanced Q and an unknown operator",
       hand_made_pdf({text("A") + " Q Q xyz"}),
       {"pdftotext", "pdftoppm", "mutool draw", "gs"}},
      {"cut before startxref",
       hand_made_pdf({text("A")}, {.cut = 40}),
       {"pdftotext", "pdffonts", "pdftoppm", "mutool info", "gs", "qpdf"}},
      {"not a PDF",
       "%!PS-Adobe-3.0\nshowpage\n",
       {"pdftotext", "pdffonts", "pdftoppm", "mutool info", "qpdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "bad.pdf", c.pdf);
    PdfCheck pdf = check_pdf(dir / "bad.pdf");
    EXPECT_FALSE(pdf.accepted());
    for (const std::string& reader : c.heard) {
      bool heard = false;
      for (const auto& r : pdf.reports) {
        // Matched by prefix because the command carries its options; a nonzero status or any
        // complaint counts as heard.
        if (r.command.starts_with(reader) && (r.exit_status != 0 || !r.complaint.empty())) {
          heard = true;
          EXPECT_NE(pdf.complaints().find(r.command), std::string::npos);
        }
      }
      // Also fails when no report begins with this reader's name.
      EXPECT_TRUE(heard) << reader << " took it:\n" << pdf.complaints();
    }
  }
}

TEST(PdfCheck, AReaderNotInstalledIsNoPass) {
  TempDir dir;
  write_file(dir / "good.pdf", hand_made_pdf({text("Hello")}));
  const char* path = std::getenv("PATH");
  // Copied before PATH is changed, since the pointer from getenv may not outlive the change.
  const std::string saved = path ? path : "";
  // The directory holds only the PDF, so no reader can be found there. Both calls that search PATH
  // must come before it is restored.
  testing_support::set_env("PATH", dir.path().string());
  const std::vector<std::string> missing = testing_support::missing_pdf_readers();
  PdfCheck pdf = check_pdf(dir / "good.pdf");
  testing_support::set_env("PATH", saved);
  EXPECT_EQ(missing, (std::vector<std::string>{"pdftotext", "pdftoppm", "pdffonts", "mutool", "gs",
                                               "qpdf"}));
  // With no reports there is nothing to complain of, so acceptance must depend on the missing list
  // too.
  EXPECT_FALSE(pdf.accepted());
  EXPECT_TRUE(pdf.reports.empty());
  // qpdf is the last name in the list, so finding it shows that the message does not stop at the
  // first missing reader.
  EXPECT_NE(pdf.complaints().find("qpdf is not installed\n"), std::string::npos)
      << pdf.complaints();
}

}  // namespace
