// ref2pdf: makes a PDF of a DOS text, page for page.
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/interrupt.h"
#include "dos/program.h"
#include "print/ref2pdf.h"

const dos::ConsoleStream program_console = dos::ConsoleStream::error;

int program_main(std::vector<std::string> args) {
  dos::catch_interrupts();
  return dos::finish(print::run_ref2pdf(args, dos::std_console()));
}
