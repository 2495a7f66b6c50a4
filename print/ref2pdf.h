// ref2pdf: any DOS text (a manual, a chart, a piece of a split file) as a
// PDF, page for page.
#ifndef PRINT_REF2PDF_H_
#define PRINT_REF2PDF_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dos/console.h"
#include "dos/env.h"

namespace print {

// Runs the program with the arguments that follow its name: each FILE in
// turn to its own PDF. Returns the exit status: 0 when every PDF is written
// (or help or the version was asked for), 1 for a usage error, a command
// line that would write over a file it reads or writes, or any failure;
// dos::kInterrupted when the user stopped the run.
int run_ref2pdf(const std::vector<std::string>& args, dos::Env& env, dos::Console& console);
int run_ref2pdf(const std::vector<std::string>& args, dos::Console& console);

// The name the PDF gets when none is given: the text's name with its
// extension, if any, replaced by ".pdf", or by ".PDF" when the letters of
// the extension are all capitals.
std::string default_pdf_name(const std::string& text_name);

// The papers both programs take by name, in any letter case.
bool known_paper(const std::string& name);

// A known paper's name as the print system spells it ("A4" gives "a4").
std::string paper_name(const std::string& name);

// What a program says of a paper it does not know, newline included: the
// name and the names it takes.
std::string unknown_paper_message(std::string_view program, const std::string& name);

// How far a PDF has come, on a terminal: one line, rewritten as pages are
// done and cleared at the end, so that nothing of it stays on the screen
// or goes anywhere but a terminal. Rewrites come at most ten times a
// second, and the first and the last page are always shown.
class ProgressLine {
 public:
  explicit ProgressLine(dos::Console& console) : console_(console) {}
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Pages done so far, of total (0 where it is not known).
  void show(std::size_t done, std::size_t total);
  // Takes the line off the screen, if one is shown.
  void clear();

 private:
  dos::Console& console_;
  std::size_t shown_length_ = 0;
  long long last_shown_ms_ = 0;
};

}  // namespace print

#endif  // PRINT_REF2PDF_H_
