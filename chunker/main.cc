#include "chunker/chunker.h"
#include "dos/program.h"

int program_main(std::vector<std::string> args) {
  chunker::Run run{dos::default_env(), dos::std_console()};
  return chunker::run_chunker(run, args);
}
