// DOS text as a PDF file, page for page, each byte drawn as its code page
// 437 glyph on the grid of a line printer: 10 characters an inch, 6 lines
// an inch.
#ifndef PRINT_PDF_H_
#define PRINT_PDF_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "dos/env.h"
#include "dos/output_file.h"

namespace print {

inline constexpr const char* default_font_family = "DejaVu Sans Mono";
// The Debian package that holds the default font.
inline constexpr const char* default_font_package = "fonts-dejavu-core";

// The page length of a line printer's 11-inch paper at 6 lines an inch.
inline constexpr std::size_t default_page_lines = 66;

// A bookmark of the document: its text and the place it leads to.
struct OutlineEntry {
  std::string title;  // UTF-8
  // The page, counted from 0, and the line of that page, counted from 0.
  std::size_t page = 0;
  std::size_t line = 0;
  // 0 for an entry at the top of the outline; 1 for one held by the last
  // entry of level 0 before it.
  int level = 0;
};

struct PdfOptions {
  // A paper name of print/paper.h, in any letter case; empty for the
  // system's default paper.
  std::string paper;
  // The DOS code page of the text (print/codepage.h).
  int codepage = 437;
  bool landscape = false;
  std::string font_family = default_font_family;
  // The lines of a PDF page: a page of the text longer than that goes on
  // over more PDF pages. 0 keeps every page of the text whole.
  std::size_t page_lines = default_page_lines;
  // A header line above the text of every PDF page: header_name, the
  // text's date and the page number.
  bool header = false;
  std::string header_name;  // as given, in any bytes
  // What the document information and the outline carry, in UTF-8.
  std::string title;
  std::string creator;
  std::vector<OutlineEntry> outline;
  // The label of each PDF page from the first, in UTF-8; pages beyond
  // them have none.
  std::vector<std::string> page_labels;
  // Called once the text is open, before anything is written.
  std::function<void()> on_text_open;
  // Called as pages are done: the count so far and the count of all, 0
  // where it is not known yet.
  std::function<void(std::size_t done, std::size_t total)> on_progress;
};

struct PdfOutcome {
  bool ok = false;
  // True when the failure lies in reading the text, false when in making
  // or writing the PDF.
  bool read_failed = false;
  // Why it failed: the system's message, or what is wrong with the font
  // or the paper.
  std::string reason;
};

// Renders the DOS text file in_path into the PDF file out_path, written
// whole or not at all (dos/output_file.h): a failure or an interrupt
// leaves no partial PDF, and an old file of that name as it was; an
// out_path that is a link is followed, and one that leads to something
// other than a plain file (a device) is written in place. The creation
// date is SOURCE_DATE_EPOCH when that is set, so that the same text gives
// the same bytes.
PdfOutcome render_pdf(dos::Env& env, const std::string& in_path, const std::string& out_path,
                      const PdfOptions& options);

// The same, but the finished PDF stays in output's temporary file, closed,
// for the caller to commit() (or abandon()) with other files of the run.
PdfOutcome render_pdf_uncommitted(dos::Env& env, const std::string& in_path,
                                  dos::OutputFile& output, const std::string& out_path,
                                  const PdfOptions& options);

}  // namespace print

#endif  // PRINT_PDF_H_
