/*
 * Recognizes the command lines that ask for a PDF, and turns the finished MANUAL.REF into
 * MANUAL.PDF.
 */
#include "refbook/manual_pdf.h"

#include "dos/interrupt.h"
#include "print/pdf.h"

namespace refbook {

PdfRequest take_pdf_options(std::vector<std::string>* args) {
  const std::vector<std::string>& a = *args;
  PdfRequest request;
  auto is_paper = [](const std::string& name) { return name == "letter" || name == "a4"; };
  if (a.size() == 1 && a[0] == "--pdf") {
    request.wanted = true;
  } else if (a.size() == 3 && a[0] == "--pdf" && a[1] == "--paper" && is_paper(a[2])) {
    request = {.wanted = true, .paper = a[2]};
  } else if (a.size() == 3 && a[0] == "--paper" && is_paper(a[1]) && a[2] == "--pdf") {
    request = {.wanted = true, .paper = a[1]};
  }
  // The paper name is already copied into request, so the words can go; the run that follows then
  // sees an empty command line. "--paper A4" in capitals matches no form and leaves args whole.
  if (request.wanted) args->clear();
  return request;
}

int write_manual_pdf(const PdfRequest& request, dos::Env& env, dos::Console& console) {
  print::PdfOptions options;
  options.paper = request.paper;
  // The pages are those of the file just written, read back as any other
  // program would print it.
  print::PdfOutcome outcome =
      print::render_pdf(env, env.resolve("MANUAL.REF"), env.resolve("MANUAL.PDF"), options);
  // Asked before the outcome, so that an interrupted run returns its own status and is not
  // reported as a file that could not be read or written.
  if (env.interrupted()) return dos::kInterrupted;
  if (!outcome.ok) {
    console.err("could not " +
                std::string(outcome.read_failed ? "read 'MANUAL.REF'" : "write 'MANUAL.PDF'") +
                ": " + outcome.reason + "\n");
    return 1;
  }
  console.err("The same pages are in MANUAL.PDF, ready to view or print.\n");
  return 0;
}

}  // namespace refbook
