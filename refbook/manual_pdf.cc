#include "refbook/manual_pdf.h"

#include "dos/interrupt.h"
#include "dos/program.h"
#include "print/cp437.h"
#include "print/pdf.h"
#include "print/ref2pdf.h"

namespace refbook {

PdfRequest take_pdf_options(std::vector<std::string>* args, dos::Console& console) {
  const std::vector<std::string>& a = *args;
  PdfRequest request;
  if (a.size() == 1 && a[0] == "--pdf") {
    request.wanted = true;
  } else if (a.size() == 3 && a[0] == "--pdf" && a[1] == "--paper") {
    request = {.wanted = true, .paper = a[2]};
  } else if (a.size() == 3 && a[0] == "--paper" && a[2] == "--pdf") {
    request = {.wanted = true, .paper = a[1]};
  }
  if (request.wanted && !request.paper.empty() && !print::known_paper(request.paper)) {
    console.err(print::unknown_paper_message("refbook", request.paper));
    request.bad_paper = true;
  }
  if (request.wanted) args->clear();
  return request;
}

int write_manual_pdf(const PdfRequest& request, const ManualMap& map, dos::OutputFile& manual,
                     dos::Env& env, dos::Console& console) {
  print::PdfOptions options;
  options.paper = request.paper;
  // Each page of the manual is one PDF page, whatever its length.
  options.page_lines = 0;
  options.title = "TAVRO User Reference Manual";
  options.creator = "refbook (TAVRO tools) " + std::string(dos::version());
  for (const Landmark& landmark : map.landmarks) {
    options.outline.push_back(
        {print::cp437_to_utf8(landmark.title), static_cast<std::size_t>(landmark.page)});
  }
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
