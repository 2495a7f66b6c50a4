// A PDF file as the independent readers see it: poppler (pdftotext,
// pdftoppm, pdffonts), MuPDF (mutool info and draw), Ghostscript and qpdf's
// structure check, each run on the file as a user would run it. A reader
// that repairs, warns or fails says so on its error output (Ghostscript on
// its standard output); any such word is a complaint.
//
//   if (auto missing = testing_support::missing_pdf_readers(); !missing.empty())
//     GTEST_SKIP() << missing.front() << " is not installed";
//   testing_support::PdfCheck pdf = testing_support::check_pdf(dir / "A.PDF");
//   EXPECT_TRUE(pdf.accepted()) << pdf.complaints();
//   EXPECT_EQ(pdf.pages().size(), 3u);
#ifndef TESTING_PDF_CHECK_H_
#define TESTING_PDF_CHECK_H_

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// What one reader made of the file.
struct PdfReaderReport {
  std::string command;  // the reader and its options, without the file
  int exit_status = -1;
  // What it said about the file beyond its ordinary output: empty when it
  // took the file without a word.
  std::string complaint;
};

// A row of pdffonts' table.
struct PdfFont {
  std::string name;      // with its subset tag, "ABCDEF+DejaVuSansMono"
  std::string type;      // "CID TrueType", "Type 1", ...
  std::string encoding;  // "Identity-H", ...
  bool embedded = false;
  bool subset = false;
  bool to_unicode = false;
};

struct PdfCheck {
  // The readers that are not installed; the others still ran.
  std::vector<std::string> missing;
  std::vector<PdfReaderReport> reports;
  // pdftotext -layout's text, in UTF-8: each page ended by a form feed.
  std::string text;
  std::vector<PdfFont> fonts;

  // Every reader was there, ended with status 0 and complained of nothing.
  bool accepted() const;
  // The readers that did not accept the file and what each said, one
  // after another, for a failure message; or what is missing.
  std::string complaints() const;
  // The text of each page, without its form feed.
  std::vector<std::string> pages() const;
};

// The reader programs (pdftotext, pdftoppm, pdffonts, mutool, gs, qpdf)
// that are not on PATH; empty when all are. On Windows none is.
std::vector<std::string> missing_pdf_readers();

// Runs every reader on the PDF file. pdftoppm's pages are drawn into a
// scratch directory of its own, removed afterwards; nothing else is
// written.
PdfCheck check_pdf(const std::filesystem::path& pdf);

}  // namespace testing_support

#endif  // TESTING_PDF_CHECK_H_
