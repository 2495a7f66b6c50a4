// DOS text as a PDF file, page for page, each byte drawn as its code page
// 437 glyph on the grid of a line printer: 10 characters an inch, 6 lines
// an inch.
#ifndef PRINT_PDF_H_
#define PRINT_PDF_H_

#include <string>

#include "dos/env.h"

namespace print {

inline constexpr const char* default_font_family = "DejaVu Sans Mono";
// The Debian package that holds the default font.
inline constexpr const char* default_font_package = "fonts-dejavu-core";

struct PdfOptions {
  // A paper name libpaper knows ("letter", "a4"); empty for the system's
  // default paper, as libpaper finds it (its environment variable, then
  // /etc/papersize).
  std::string paper;
  std::string font_family = default_font_family;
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

// False in a build without PDF support (the Windows build): render_pdf then
// always fails.
bool pdf_available();

// The message of a build without PDF support.
inline constexpr const char* pdf_unavailable_message =
    "PDF output is not available in this build\n";

// Renders the DOS text file in_path into the PDF file out_path, written
// whole or not at all (dos/output_file.h): a failure or an interrupt
// leaves no partial PDF, and an old file of that name as it was; an
// out_path that is a link is followed, and one that leads to something
// other than a plain file (a device) is written in place.
PdfOutcome render_pdf(dos::Env& env, const std::string& in_path, const std::string& out_path,
                      const PdfOptions& options);

}  // namespace print

#endif  // PRINT_PDF_H_
