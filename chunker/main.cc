#include "chunker/chunker.h"
#include "dos/interrupt.h"
#include "dos/program.h"

int program_main(std::vector<std::string> args) {
  dos::catch_interrupts();
  chunker::Run run{dos::default_env(), dos::std_console()};
  return dos::finish(chunker::run_chunker(run, args));
}
