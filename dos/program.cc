/*
 * Cleans up first, then reports, once memory has run out.
 */
#include "dos/program.h"

#include <string_view>

#include "dos/console.h"
#include "dos/interrupt.h"

namespace dos {

int out_of_memory(ConsoleStream stream) {
  remove_temporaries();
  Console& console = std_console();
  // A view of a literal, so making the message allocates nothing.
  constexpr std::string_view kMessage = "not enough memory\n";
  if (stream == ConsoleStream::output) {
    console.out(kMessage);
  } else {
    console.err(kMessage);
  }
  return 1;
}

}  // namespace dos
