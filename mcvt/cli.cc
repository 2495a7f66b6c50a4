#include "mcvt/cli.h"

#include <cstddef>
#include <memory>
#include <string_view>

#include "dos/interrupt.h"
#include "dos/output_file.h"
#include "dos/program.h"
#include "dos/stream.h"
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

// Which way a (lowered) name is converted. Substring tests of the name's
// last component, not tests of its ending, and ".mac" first: a name
// holding both is expanded. The directories on the way to the file have
// no say, whatever dots they hold.
enum class Direction { none, expand, compile };

Direction direction_of(const std::string& name) {
  std::string_view file = std::string_view(name).substr(dos::directory_part(name).size());
  if (file.find(".mac") != std::string_view::npos) return Direction::expand;
  if (file.find(".m") != std::string_view::npos) return Direction::compile;
  return Direction::none;
}

// The console's standard output as a file, for the macro text that --text
// writes there.
class ConsoleOutput final : public dos::File {
 public:
  explicit ConsoleOutput(dos::Console& console) : console_(console) {}
  std::ptrdiff_t read(char*, std::size_t) override { return -1; }
  bool write(const char* buf, std::size_t n) override {
    console_.out(std::string_view(buf, n));
    return true;
  }
  bool close() override { return true; }

 private:
  dos::Console& console_;
};

// A console whose standard output is the other's standard error: with the
// text on standard output, the expansion's messages go beside it.
class MessagesToStdErr final : public dos::Console {
 public:
  explicit MessagesToStdErr(dos::Console& console) : console_(console) {}
  void out(std::string_view text) override { console_.err(text); }
  void err(std::string_view text) override { console_.err(text); }
  bool read_line(std::string* line) override { return console_.read_line(line); }

 private:
  dos::Console& console_;
};

// MCVT --text NAME: the macro text of NAME on standard output, as git's
// textconv wants it; no file is written. The name is used as given.
int write_text(Session& session, const std::string& name) {
  MessagesToStdErr messages(session.console);
  Session quiet{session.env, messages};
  dos::Writer out(std::make_unique<ConsoleOutput>(session.console), dos::Mode::binary);
  bool ok = write_macro_text(quiet, name, out);
  ok = out.close() && ok;
  return ok ? 0 : 1;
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
  if (name == "--text") {
    if (args.size() != 2) {
      print_usage(session.console);
      return 1;
    }
    return write_text(session, args[1]);
  }
  if (direction_of(name) != Direction::none) {
    // Every name is converted in turn, or none: a name that is neither
    // kind is more likely a slip than a file to pass over.
    std::vector<std::string> names;
    for (const std::string& arg : args) {
      names.push_back(lowered(arg));
      if (direction_of(names.back()) == Direction::none) {
        print_usage(session.console);
        return 1;
      }
    }
    int status = 0;
    for (const std::string& each : names) {
      session.console.out("\n");
      bool ok = direction_of(each) == Direction::expand ? expand_macro_file(session, each)
                                                        : compile_macro_text(session, each);
      // A request to stop that came during the final rename takes effect
      // after it: the new file stays, and the run ends as stopped.
      if (session.env.interrupted()) return dos::kInterrupted;
      if (ok) {
        session.console.out("conversion successful.\n");
      } else {
        status = 1;
        if (session.rename_failed) break;
      }
    }
    return status;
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
