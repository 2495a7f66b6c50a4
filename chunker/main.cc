#include "chunker/chunker.h"

int main(int argc, char** argv) {
  chunker::Run run{dos::default_env(), dos::std_console()};
  return chunker::run_chunker(run, std::vector<std::string>(argv + 1, argv + argc));
}
