// refbook: builds the printable User Reference Manual MANUAL.REF from the
// editor's online help text, and on request MANUAL.PDF from it.
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/env.h"
#include "dos/interrupt.h"
#include "dos/program.h"
#include "refbook/manual_pdf.h"
#include "refbook/refbook.h"

const dos::ConsoleStream program_console = dos::ConsoleStream::error;

int program_main(std::vector<std::string> args) {
  dos::catch_interrupts();
  dos::Env& env = dos::default_env();
  dos::Console& console = dos::std_console();
  refbook::PdfRequest pdf = refbook::take_pdf_options(&args, console);
  if (pdf.bad_paper) return 1;
  if (!pdf.wanted) return dos::finish(refbook::run_refbook(args, env, console));
  return dos::finish(refbook::run_refbook(
      args, env, console, [&](const refbook::ManualMap& map, dos::OutputFile& manual) {
        return refbook::write_manual_pdf(pdf, map, manual, env, console);
      }));
}
