#include "refbook/refbook.h"

#include <cstdint>
#include <memory>
#include <string_view>

#include "dos/interrupt.h"
#include "dos/output_file.h"
#include "dos/program.h"
#include "dos/stream.h"
#include "refbook/help_text.h"
#include "refbook/key_bindings.h"
#include "refbook/page.h"

namespace refbook {
namespace {

constexpr std::string_view usage =
    "Usage: refbook\n"
    "  Creates a formatted, printable User Reference Manual from\n"
    "  the online help text file ONLINE.HLP.  Output is to a file\n"
    "  in the current directory named MANUAL.REF.\n";

// What --help adds to the usage text: the options main() takes before the
// run.
constexpr std::string_view option_list =
    "Options:\n"
    "  --pdf               also make MANUAL.PDF, page for page\n"
    "  --paper NAME        its paper: a4, letter, legal or another of\n"
    "                      libpaper's names (default: the system's paper)\n"
    "  --help              this text\n"
    "  --version           the program's version\n";

constexpr std::string_view prompt =
    "\nEnter page length (usually 60 for laser printers, 66 for others)\npage length: ";

// A page of 20 lines still holds 12 lines of help text between its header
// and its footer. The page length is a 16-bit count: a longer page would
// wrap round to a short or negative one.
constexpr int shortest_page = 20;
constexpr int longest_page = 32767;

struct SideDocument {
  const char* name;
  bool indent;
};

// In the order of the manual; the last two are forms meant to be printed
// flush left.
constexpr SideDocument side_documents[] = {
    {"license.doc", true},
    {"ombudsmn.asp", true},
    {"register.me", false},
    {"invoice.doc", false},
};

// What the command line asks for. Only a word standing alone, as typed,
// asks for help or the version; any other argument is a usage error.
enum class Request { build, help, version, usage_error };

Request read_command_line(const std::vector<std::string>& args) {
  if (args.empty()) return Request::build;
  if (args.size() == 1) {
    const std::string& word = args[0];
    if (word == "--help" || word == "-h" || word == "/?") return Request::help;
    if (word == "--version") return Request::version;
  }
  return Request::usage_error;
}

// The status of a run that got as far as opening MANUAL.REF: 255 when its
// final close fails, whatever else happened; else 0 for a complete manual
// and 1 for one that is not.
int close_manual(dos::Writer& manual, bool complete) {
  if (!manual.close()) return 255;
  return complete ? 0 : 1;
}

// True when MANUAL.REF is, through a link, one of the files the run reads:
// opening it for writing would empty that file, before it is read or after.
bool manual_is_an_input(dos::Env& env) {
  std::vector<std::string> inputs = {"ONLINE.HLP", "DEFAULT.KEY"};
  for (const SideDocument& doc : side_documents) inputs.push_back(doc.name);
  for (const std::string& input : inputs) {
    if (env.same_file(input, "MANUAL.REF")) return true;
  }
  return false;
}

}  // namespace

std::string_view usage_text() { return usage; }

int run_refbook(const std::vector<std::string>& args, dos::Env& env, dos::Console& console,
                const AfterManual& after_manual) {
  switch (read_command_line(args)) {
    case Request::build:
      break;
    case Request::help:
      console.out(std::string(usage) + std::string(option_list));
      return 0;
    case Request::version:
      console.out(dos::version_line("refbook"));
      return 0;
    case Request::usage_error:
      console.err(usage);
      return 1;
  }

  KeyBindings keys;
  bool show_keys = load_key_bindings(env, console, "DEFAULT.KEY", &keys);
  if (!show_keys) console.err("using default key bindings\n");

  std::unique_ptr<dos::Reader> help = dos::open_reader(env, "ONLINE.HLP", dos::Mode::text);
  if (!help) {
    console.err("could not open 'ONLINE.HLP' for read\n");
    return 1;
  }
  // The manual is written beside the old one and takes its place only when
  // it is complete: an aborted answer, a full disk or an interrupt leaves
  // the old manual as it was.
  dos::OutputFile output(env);
  std::unique_ptr<dos::Writer> manual;
  if (!manual_is_an_input(env)) {
    if (std::unique_ptr<dos::File> file = output.open("MANUAL.REF")) {
      manual = std::make_unique<dos::Writer>(std::move(file), dos::Mode::text);
    }
  }
  if (!manual) {
    console.err("could not open 'MANUAL.REF' for write\n");
    help->close();  // read-only: nothing can be lost at its close
    return 1;
  }

  console.err(prompt);
  // Standard input at its end gives no answer, which aborts like an empty one.
  std::string answer;
  console.read_line(&answer);
  if (env.interrupted()) {
    help->close();  // read-only, and the manual is thrown away
    return dos::kInterrupted;
  }
  // Taken only now, so that a run waiting for its answer keeps no other
  // run waiting; held to the end, so that the manual and its PDF put in
  // place are those of one run.
  std::unique_ptr<dos::Lock> lock = env.lock_directory(dos::output_directory(env, "MANUAL.REF"));
  if (!lock) {
    help->close();  // interrupted while waiting; the manual is thrown away
    return dos::kInterrupted;
  }
  Page page(*manual);
  std::int64_t page_length = parse_whole_number(answer);
  if (page_length < shortest_page || page_length > longest_page) {
    console.err("\noperation aborted\n");
    help->close();
    return close_manual(*manual, false);
  }
  page.page_length = static_cast<std::int16_t>(page_length);

  // The scale: one dot for each of the first 55 help pages, then a square.
  console.err("\ncreating MANUAL.REF\n" + std::string(55, '\xFA') + "\xFE\n");

  write_title_page(page);
  for (const SideDocument& doc : side_documents) {
    page.line_count = 0;
    copy_side_document(page, env, doc.name, doc.indent);
  }
  page.line_count = 0;
  write_contents(page);
  page.line_count = 0;

  HelpText text(page, console, keys);
  text.show_keys = show_keys;
  // The manual is written out before success is announced, so that a disk
  // that fills up within the last buffered block is reported as such and
  // not only by the exit status.
  bool written = convert_help_text(text, *help) && manual->flush();
  // A read error ends the help text like its end of file would; the manual
  // then lacks the rest, and saying it may be printed would be wrong.
  bool read = !help->failed();
  if (env.interrupted()) {
    help->close();  // read-only, and the manual is thrown away
    return dos::kInterrupted;
  }
  if (!written) {
    console.err("\nerror writing to 'MANUAL.REF', disk full?\n");
  } else if (!read) {
    console.err("\nerror reading 'ONLINE.HLP'\n");
  } else {
    console.err("\xFE\n\nYou may now print MANUAL.REF to create a User Reference Manual.\n");
  }
  help->close();
  int status = close_manual(*manual, written && read);
  if (status != 0) return status;
  if (env.interrupted()) return dos::kInterrupted;
  if (after_manual) return after_manual(page.map, output);
  // The rename is the end of the close: when it fails, the manual is not
  // there, as when its close fails.
  if (!output.commit()) return env.interrupted() ? dos::kInterrupted : 255;
  // A request to stop during the rename takes effect after it: the manual
  // stays.
  if (env.interrupted()) return dos::kInterrupted;
  return 0;
}

}  // namespace refbook
