/*
 * Readies the standard streams, then runs program_main without the program's name.
 */
#include <string>
#include <vector>

#include "dos/program.h"

int main(int argc, char** argv) {
  dos::prepare_std_streams();
  return program_main(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
