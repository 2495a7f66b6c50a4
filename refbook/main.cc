// refbook: builds the printable User Reference Manual MANUAL.REF from the
// editor's online help text, and on request MANUAL.PDF from it.
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/env.h"
#include "dos/interrupt.h"
#include "dos/program.h"
#include "print/pdf.h"
#include "refbook/manual_pdf.h"
#include "refbook/refbook.h"

int main(int argc, char** argv) {
  dos::prepare_std_streams();
  dos::catch_interrupts();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  dos::Env& env = dos::default_env();
  dos::Console& console = dos::std_console();
  refbook::PdfRequest pdf = refbook::take_pdf_options(&args);
  if (!pdf.wanted) return dos::finish(refbook::run_refbook(args, env, console));
  if (!print::pdf_available()) {
    console.err(print::pdf_unavailable_message);
    return 1;
  }
  return dos::finish(refbook::run_refbook(
      args, env, console, [&] { return refbook::write_manual_pdf(pdf, env, console); }));
}
