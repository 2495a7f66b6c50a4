#include "chunker/chunker.h"
#include "dos/interrupt.h"
#include "dos/program.h"

int main(int argc, char** argv) {
  dos::prepare_std_streams();
  dos::catch_interrupts();
  chunker::Run run{dos::default_env(), dos::std_console()};
  return dos::finish(chunker::run_chunker(run, std::vector<std::string>(argv + 1, argv + argc)));
}
