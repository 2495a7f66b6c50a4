/*
 * Runs the command line against the default environment and standard console.
 */
#include <cstdlib>

#include "chunker/chunker.h"
#include "dos/interrupt.h"
#include "dos/program.h"

const dos::ConsoleStream program_console = dos::ConsoleStream::output;

int program_main(std::vector<std::string> args) {
  dos::catch_interrupts();
  chunker::Run run{dos::default_env(), dos::std_console()};
  // Anything but a single digit 1 to 8, such as "12", falls back to the core count.
  run.threads = chunker::thread_count(std::getenv("CHUNKER_THREADS"), dos::usable_cores());
  return dos::finish(chunker::run_chunker(run, args));
}
