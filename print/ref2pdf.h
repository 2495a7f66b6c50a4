// ref2pdf: any DOS text (a manual, a chart, a piece of a split file) as a
// PDF, page for page.
#ifndef PRINT_REF2PDF_H_
#define PRINT_REF2PDF_H_

#include <string>
#include <string_view>
#include <vector>

#include "dos/console.h"

namespace print {

// Runs the program with the arguments that follow its name. Returns the
// exit status: 0 when the PDF is written (or help or the version was
// asked for), 1 for a usage error or a failure.
int run_ref2pdf(const std::vector<std::string>& args, dos::Console& console);

// The name the PDF gets when none is given: the text's name with its
// extension, if any, replaced by ".pdf", or by ".PDF" when the letters of
// the extension are all capitals.
std::string default_pdf_name(const std::string& text_name);

// The papers both programs take by name.
bool known_paper(const std::string& name);

// What a program says of a paper it does not know, newline included.
std::string unknown_paper_message(std::string_view program, const std::string& name);

}  // namespace print

#endif  // PRINT_REF2PDF_H_
