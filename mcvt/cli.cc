#include "mcvt/cli.h"

#include <string_view>

#include "dos/interrupt.h"
#include "dos/output_file.h"
#include "dos/program.h"
#include "mcvt/commands.h"
#include "mcvt/compile.h"
#include "mcvt/expand.h"

namespace mcvt {
namespace {

// 0xFE is the small filled square of code page 437.
constexpr std::string_view kUsage =
    "\n"
    "  \xFE converts TAVRO macro files into ASCII text files\n"
    "  \xFE converts ASCII text files into TAVRO macro files\n"
    "\n"
    "Example 1:  MCVT DEFAULT.MAC\n"
    "  will create a file called DEFAULT.M with all the macros defined in\n"
    "  DEFAULT.MAC expanded into readable form.  Edit this file to create\n"
    "  new macros, or change those already written.  Then...\n"
    "\n"
    "Example 2:  MCVT DEFAULT.M\n"
    "  will create a file called DEFAULT.MAC which is suitable for use by\n"
    "  TAVRO.  The new macro file will reflect the changes made within the\n"
    "  DEFAULT.M file.\n"
    "\n"
    "Example 3:  MCVT -C\n"
    "  will create a file called CHART.TXT with a list of all recognized\n"
    "  command names.  This chart can be used for reference when editing\n"
    "  or creating .M files.\n";

// Only the ASCII letters: DOS names know no other case.
std::string lowered(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

void print_usage(dos::Console& console) { console.out(kUsage); }

int run_mcvt(Session& session, const std::vector<std::string>& args) {
  if (args.empty()) {
    print_usage(session.console);
    return 1;
  }
  std::string name = lowered(args[0]);
  if (name == "--help" || name == "-h" || name == "/?") {
    print_usage(session.console);
    return 0;
  }
  if (name == "--version") {
    session.console.out(dos::version_line("MCVT"));
    return 0;
  }
  // Substring tests of the name's last component, not tests of its ending,
  // and ".mac" first: a name holding both is expanded. The directories on
  // the way to the file have no say, whatever dots they hold.
  std::string_view file = std::string_view(name).substr(dos::directory_part(name).size());
  bool expand = file.find(".mac") != std::string_view::npos;
  if (expand || file.find(".m") != std::string_view::npos) {
    session.console.out("\n");
    bool ok = expand ? expand_macro_file(session, name) : compile_macro_text(session, name);
    // A request to stop that came during the final rename takes effect
    // after it: the new file stays, and the run ends as stopped.
    if (session.env.interrupted()) return dos::kInterrupted;
    if (!ok) return 1;
    session.console.out("conversion successful.\n");
    return 0;
  }
  if (name == "-c") {
    bool ok = write_command_chart(session);
    if (session.env.interrupted()) return dos::kInterrupted;
    if (!ok) return 1;
    session.console.out("\ncommand strings written to CHART.TXT\n");
    return 0;
  }
  print_usage(session.console);
  return 1;
}

}  // namespace mcvt
