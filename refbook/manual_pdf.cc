#include "refbook/manual_pdf.h"

#include "dos/interrupt.h"
#include "dos/program.h"
#include "print/cp437.h"
#include "print/pdf.h"
#include "print/ref2pdf.h"
#include "refbook/refbook.h"

namespace refbook {

PdfRequest take_pdf_options(std::vector<std::string>* args, dos::Console& console) {
  const std::vector<std::string>& a = *args;
  PdfRequest request;
  int pdf = 0, paper = 0;
  bool paper_without_name = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--pdf") {
      ++pdf;
    } else if (a[i] == "--paper" && i + 1 < a.size() && !a[i + 1].starts_with("--")) {
      ++paper;
      request.paper = a[++i];
    } else if (a[i].starts_with("--paper=")) {
      ++paper;
      request.paper = a[i].substr(8);
    } else if (a[i] == "--paper") {
      paper_without_name = true;
    } else {
      return {};  // not a command line of these options
    }
  }
  if (pdf > 1 || paper > 1) return {};
  // Without a word of what is wrong, the usage text alone would leave the
  // user to guess.
  std::string wrong;
  if (paper_without_name || (paper == 1 && request.paper.empty())) {
    wrong = "refbook: --paper needs a paper size, such as letter or a4\n";
  } else if (paper == 1 && pdf == 0) {
    wrong = "refbook: --paper is the paper of the PDF: give --pdf with it\n";
  }
  if (!wrong.empty()) {
    console.err(wrong + std::string(usage_text()));
    return {.wanted = false, .paper = {}, .bad_paper = true};
  }
  if (pdf == 0) return {};
  request.wanted = true;
  if (!request.paper.empty() && !print::known_paper(request.paper)) {
    console.err(print::unknown_paper_message("refbook", request.paper));
    request.bad_paper = true;
  }
  args->clear();
  return request;
}

std::vector<print::OutlineEntry> manual_outline(const ManualMap& map) {
  std::vector<print::OutlineEntry> outline;
  for (const Landmark& landmark : map.landmarks) {
    outline.push_back({.title = print::cp437_to_utf8(landmark.title),
                       .page = static_cast<std::size_t>(landmark.page),
                       .line = static_cast<std::size_t>(landmark.line),
                       .level = landmark.level});
  }
  return outline;
}

int write_manual_pdf(const PdfRequest& request, const ManualMap& map, dos::OutputFile& manual,
                     dos::Env& env, dos::Console& console) {
  print::PdfOptions options;
  options.paper = print::paper_name(request.paper);
  // Each page of the manual is one PDF page, whatever its length.
  options.page_lines = 0;
  options.title = "TAVRO User Reference Manual";
  options.creator = "refbook (TAVRO tools) " + std::string(dos::version());
  options.outline = manual_outline(map);
  for (const std::string& name : map.page_names) {
    options.page_labels.push_back(print::cp437_to_utf8(name));
  }
  // The pages are those of the file just written, read back as any other
  // program would print it: still the temporary file, which becomes
  // MANUAL.REF only beside its PDF.
  const std::string written = env.resolve(manual.in_place() ? manual.target() : manual.temporary());
  dos::OutputFile pdf(env);
  print::PdfOutcome outcome =
      print::render_pdf_uncommitted(env, written, pdf, env.resolve("MANUAL.PDF"), options);
  if (env.interrupted()) return dos::kInterrupted;
  if (!outcome.ok) {
    console.err("could not " +
                std::string(outcome.read_failed ? "read 'MANUAL.REF'" : "write 'MANUAL.PDF'") +
                ": " + outcome.reason + "\n");
    return 1;
  }
  // One commit point for the pair: once the PDF is in place, the manual
  // follows whatever comes, and a stop asked for between the two renames
  // takes effect after both.
  if (!pdf.commit()) {
    if (env.interrupted()) return dos::kInterrupted;
    console.err("could not write 'MANUAL.PDF': " + pdf.reason() + "\n");
    return 255;
  }
  if (!manual.commit_even_if_interrupted()) return env.interrupted() ? dos::kInterrupted : 255;
  if (env.interrupted()) return dos::kInterrupted;
  console.err("The same pages are in MANUAL.PDF, ready to view or print.\n");
  return 0;
}

}  // namespace refbook
