// refbook: builds the printable User Reference Manual MANUAL.REF from the
// editor's online help text.
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/env.h"
#include "dos/program.h"
#include "refbook/refbook.h"

int main(int argc, char** argv) {
  dos::prepare_std_streams();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return refbook::run_refbook(args, dos::default_env(), dos::std_console());
}
