#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "dos/program.h"

int main(int argc, char** argv) {
  dos::prepare_std_streams();
  // Memory or a thread that cannot be had ends the run with a message, not
  // with the C++ runtime's abort.
  try {
    return program_main(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  return dos::out_of_memory(program_console);
}
