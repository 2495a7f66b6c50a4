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

// The messages of an expansion whose text goes to standard output: beside
// it, on standard error. For --textconv the message of a failure is kept
// for the text instead, and only warnings go beside it.
class MessagesToStdErr final : public dos::Console {
 public:
  MessagesToStdErr(dos::Console& console, bool keep_failure)
      : console_(console), keep_failure_(keep_failure) {}
  void out(std::string_view text) override {
    if (keep_failure_ && !text.starts_with("warning: ")) {
      failures_ += text;
      return;
    }
    console_.err(text);
  }
  void err(std::string_view text) override { console_.err(text); }
  bool read_line(std::string* line) override { return console_.read_line(line); }

  // What a failed expansion said first, without its line end, for
  // --textconv.
  std::string failure() const { return failures_.substr(0, failures_.find('\n')); }
  // Sends what was kept on after all, when it is not the text's to tell.
  void pass_failure_on() {
    if (!failures_.empty()) console_.err(failures_);
  }

 private:
  dos::Console& console_;
  bool keep_failure_;
  std::string failures_;
};

// The last byte that went to a file, so that a line can be added after
// whatever a damaged file's text came to.
class LastByte final : public dos::File {
 public:
  explicit LastByte(std::unique_ptr<dos::File> file) : file_(std::move(file)) {}
  std::ptrdiff_t read(char*, std::size_t) override { return -1; }
  bool write(const char* buf, std::size_t n) override {
    if (n > 0) last_ = buf[n - 1];
    return file_->write(buf, n);
  }
  bool close() override { return file_->close(); }
  char last() const { return last_; }

 private:
  std::unique_ptr<dos::File> file_;
  char last_ = '\n';
};

// MCVT --text NAME: the macro text of NAME on standard output; no file is
// written. The name is used as given. The text is the product of the run,
// so every write of it counts. --textconv, for git, which must show every
// version of a file: a damaged file gives what can be read of it, then a
// line that says why the rest cannot be, and ends 0.
int write_text(Session& session, const std::string& name, bool textconv) {
  MessagesToStdErr messages(session.console, textconv);
  Session quiet{session.env, messages};
  auto stdout_file = std::make_unique<dos::StandardOutputFile>(session.console);
  dos::StandardOutputFile& written = *stdout_file;
  auto tracked = std::make_unique<LastByte>(std::move(stdout_file));
  LastByte& last = *tracked;
  dos::Writer out(std::move(tracked), dos::Mode::binary);
  MacroText text = write_macro_text(quiet, name, out);
  if (textconv && text == MacroText::damaged) {
    // The text's last bytes may still be in the Writer's buffer.
    out.flush();
    out.write(std::string(last.last() == '\n' ? "" : "\n") + "# damaged: " + messages.failure() +
              "\n");
  } else {
    messages.pass_failure_on();
  }
  bool ok = out.close();
  if (session.env.interrupted()) return dos::kInterrupted;
  if (!ok) {
    // A reader that has gone (| head) wanted no more: nothing to tell.
    if (!written.reader_gone()) {
      session.console.err("could not write to standard output: " + written.error() + "\n");
    }
    return 1;
  }
  if (text == MacroText::expanded) return 0;
  return textconv && text == MacroText::damaged ? 0 : 1;
}

// What --help shows: the usage text's sense, with the names MCVT makes as
// it makes them, and every form of the command line.
constexpr std::string_view kHelp =
    "\n"
    "  \xFE converts TAVRO macro files into ASCII text files\n"
    "  \xFE converts ASCII text files into TAVRO macro files\n"
    "\n"
    "Usage:  MCVT NAME...            converts each NAME in turn\n"
    "        MCVT -C                 writes CHART.TXT\n"
    "        MCVT --text NAME        writes the text of the macro file NAME to\n"
    "                                standard output, writing no file\n"
    "        MCVT --textconv NAME    the same for git (see the README): a damaged\n"
    "                                file gives the text that can be read, then\n"
    "                                a line \"# damaged: REASON\"\n"
    "\n"
    "Example 1:  MCVT DEFAULT.MAC\n"
    "  will create a file called default.m with all the macros defined in\n"
    "  DEFAULT.MAC expanded into readable form.  Edit this file to create\n"
    "  new macros, or change those already written.  Then...\n"
    "\n"
    "Example 2:  MCVT default.m\n"
    "  will create a file called default.mac which is suitable for use by\n"
    "  TAVRO.  The new macro file will reflect the changes made within the\n"
    "  default.m file.  Names are lowered, but a file already there under\n"
    "  another case (DEFAULT.MAC) is the one replaced.\n"
    "\n"
    "Example 3:  MCVT -C\n"
    "  will create a file called CHART.TXT with a list of all recognized\n"
    "  command names.  This chart can be used for reference when editing\n"
    "  or creating .M files.\n"
    "\n"
    "Example 4:  MCVT DEFAULT.MAC MY.M\n"
    "  converts both, one after the other.\n";

}  // namespace

void print_usage(dos::Console& console) { console.out(kUsage); }

int run_mcvt(Session& session, const std::vector<std::string>& args) {
  if (args.empty()) {
    print_usage(session.console);
    return 1;
  }
  std::string name = lowered(args[0]);
  if (name == "--help" || name == "-h" || name == "/?") {
    session.console.out(kHelp);
    return 0;
  }
  if (name == "--version") {
    session.console.out(dos::version_line("MCVT"));
    return 0;
  }
  // "--text=NAME" is "--text NAME".
  std::string option = name.substr(0, name.find('='));
  if (option == "--text" || option == "--textconv") {
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (option.size() < name.size()) rest.insert(rest.begin(), args[0].substr(option.size() + 1));
    if (rest.size() != 1) {
      print_usage(session.console);
      return 1;
    }
    return write_text(session, rest[0], option == "--textconv");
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
