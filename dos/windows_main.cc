// The C runtime's ANSI argv would hold each argument in the ANSI code page,
// where a name outside it is lost and a best-fit conversion changes what
// was typed (a dotless i becomes an i). The wide argv holds it as typed.
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "dos/program.h"
#include "dos/utf16.h"

// cmd.exe leaves wildcards to the program, as COMMAND.COM did: with this
// set, the C runtime replaces an unquoted argument holding * or ? by the
// names it matches (and leaves it as typed when nothing does), so that
// `MCVT *.m` names every file. MinGW's runtime leaves it off unless the
// program asks.
extern "C" {
int _dowildcard = -1;
}

int wmain(int argc, wchar_t** argv) {
  dos::prepare_std_streams();
  // Memory or a thread that cannot be had ends the run with a message, not
  // with the C++ runtime's abort.
  try {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
      std::wstring_view arg = argv[i];
      args.push_back(dos::utf8_from_utf16(std::u16string(arg.begin(), arg.end())));
    }
    return program_main(std::move(args));
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  return dos::out_of_memory(program_console);
}
