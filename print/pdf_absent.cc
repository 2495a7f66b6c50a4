// The build without cairo, FreeType, fontconfig and libpaper.
#include "print/pdf.h"

namespace print {

bool pdf_available() { return false; }

// Fails without touching either path, so an existing file at the output path stays as it was.
PdfOutcome render_pdf(dos::Env&, const std::string&, const std::string&, const PdfOptions&) {
  return {.ok = false, .read_failed = false, .reason = "PDF output is not available in this build"};
}

PdfOutcome render_pdf_uncommitted(dos::Env&, const std::string&, dos::OutputFile&,
                                  const std::string&, const PdfOptions&) {
  // The output is never opened, and read_failed stays false because the text is not at fault.
  return {.ok = false, .read_failed = false, .reason = "PDF output is not available in this build"};
}

}  // namespace print
