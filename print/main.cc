// ref2pdf: makes a PDF of a DOS text, page for page.
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/interrupt.h"
#include "dos/program.h"
#include "print/ref2pdf.h"

int main(int argc, char** argv) {
  dos::prepare_std_streams();
  dos::catch_interrupts();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return dos::finish(print::run_ref2pdf(args, dos::std_console()));
}
