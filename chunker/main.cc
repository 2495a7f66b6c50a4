#include "chunker/chunker.h"
#include "dos/program.h"

int main(int argc, char** argv) {
  dos::prepare_std_streams();
  chunker::Run run{dos::default_env(), dos::std_console()};
  return chunker::run_chunker(run, std::vector<std::string>(argv + 1, argv + argc));
}
