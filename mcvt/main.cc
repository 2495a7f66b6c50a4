// MCVT: converts the editor's keystroke macro files to text and back, and
// writes the chart of the command names that macro text may use.
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/env.h"
#include "dos/interrupt.h"
#include "dos/program.h"
#include "mcvt/cli.h"

int main(int argc, char** argv) {
  dos::prepare_std_streams();
  dos::catch_interrupts();
  std::vector<std::string> args(argv + 1, argv + argc);
  mcvt::Session session{dos::default_env(), dos::std_console()};
  return dos::finish(mcvt::run_mcvt(session, args));
}
