// refbook --pdf: the finished manual also as MANUAL.PDF, page for page.
#ifndef REFBOOK_MANUAL_PDF_H_
#define REFBOOK_MANUAL_PDF_H_

#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/env.h"
#include "dos/output_file.h"
#include "print/pdf.h"
#include "refbook/page.h"

namespace refbook {

struct PdfRequest {
  bool wanted = false;
  std::string paper;  // empty for the system's default paper
  // A paper that is not known, or PDF options that are wrong together, as
  // told on the console: the run must not begin.
  bool bad_paper = false;
};

// The PDF options of a command line that is "--pdf", with "--paper NAME"
// (or "--paper=NAME") before or after it, are taken out of args; a NAME
// that is not a known paper is told on the console, and so are a --paper
// without --pdf and a --paper without its NAME, followed by the usage
// text. Any other command line is left as it is, for the run to judge as
// ever.
PdfRequest take_pdf_options(std::vector<std::string>* args, dos::Console& console);

// The outline of MANUAL.PDF: each landmark of the map at its page and line,
// a command's topic held by its section's heading, titles in UTF-8.
std::vector<print::OutlineEntry> manual_outline(const ManualMap& map);

// Makes MANUAL.PDF from the MANUAL.REF just written, still in manual's
// temporary file, with its outline and page labels from the map; then puts
// both in place, MANUAL.PDF first, and says so. Returns the exit status: 0;
// 1 when the PDF cannot be made, and neither file is replaced; 255 when a
// rename fails, as when that file's close fails.
int write_manual_pdf(const PdfRequest& request, const ManualMap& map, dos::OutputFile& manual,
                     dos::Env& env, dos::Console& console);

}  // namespace refbook

#endif  // REFBOOK_MANUAL_PDF_H_
