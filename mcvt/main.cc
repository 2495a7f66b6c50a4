// MCVT: converts the editor's keystroke macro files to text and back, and
// writes the chart of the command names that macro text may use.
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/env.h"
#include "dos/interrupt.h"
#include "dos/program.h"
#include "mcvt/cli.h"

const dos::ConsoleStream program_console = dos::ConsoleStream::output;

int program_main(std::vector<std::string> args) {
  dos::catch_interrupts();
  mcvt::Session session{dos::default_env(), dos::std_console()};
  return dos::finish(mcvt::run_mcvt(session, args));
}
