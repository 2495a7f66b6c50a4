#include "print/ref2pdf.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "dos/env.h"
#include "dos/interrupt.h"
#include "dos/program.h"
#include "print/pdf.h"

namespace print {
namespace {

constexpr std::string_view usage =
    "Usage: ref2pdf [OPTION]... FILE [OUT]\n"
    "  Makes a PDF file of the DOS text FILE, page for page as a line\n"
    "  printer prints it: code page 437 glyphs, 10 characters an inch,\n"
    "  6 lines an inch, a new page at each form feed.  OUT is FILE with\n"
    "  its extension replaced by .pdf unless given.\n";

constexpr std::string_view option_list =
    "Options:\n"
    "  --paper letter|a4  the paper (default: the system's paper)\n"
    "  --landscape        the paper turned\n"
    "  --lines N          lines a page, 20 to 32767 (default 66); a longer\n"
    "                     page goes on over, a form feed ends one\n"
    "  --header           the name, date and page number above each page\n"
    "  --title TEXT       the document's title (default: FILE's name)\n"
    "  --font FAMILY      the monospaced font (default: DejaVu Sans Mono)\n"
    "  --help             this text\n"
    "  --version          the program's version\n";

constexpr std::size_t fewest_lines = 20;
constexpr std::size_t most_lines = 32767;

bool is_help(const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "/?"; }

// True when both names lead to one existing file.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

// Where the last component of a name begins.
std::size_t last_component(const std::string& name) {
  std::size_t slash = name.find_last_of("/\\:");
  return slash == std::string::npos ? 0 : slash + 1;
}

// The page length of --lines, or 0 for anything but a number in range.
std::size_t parse_lines(const std::string& value) {
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return 0;
  std::size_t n = 0;
  for (char c : value)
    n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(c - '0'), most_lines + 1);
  return n >= fewest_lines && n <= most_lines ? n : 0;
}

}  // namespace

bool known_paper(const std::string& name) { return name == "letter" || name == "a4"; }

std::string unknown_paper_message(std::string_view program, const std::string& name) {
  return std::string(program) + ": unknown paper size '" + name + "' (letter or a4)\n";
}

std::string default_pdf_name(const std::string& text_name) {
  // The extension is the part of the last component after its last dot; a
  // leading dot starts a name, not an extension.
  std::size_t start = last_component(text_name);
  std::size_t dot = text_name.rfind('.');
  if (dot == std::string::npos || dot <= start) return text_name + ".pdf";
  // A name all in capitals, as DOS writes them, keeps to capitals.
  bool letters = false, lower = false;
  for (char c : text_name.substr(dot + 1)) {
    letters = letters || std::isalpha(static_cast<unsigned char>(c));
    lower = lower || std::islower(static_cast<unsigned char>(c));
  }
  return text_name.substr(0, dot) + (letters && !lower ? ".PDF" : ".pdf");
}

int run_ref2pdf(const std::vector<std::string>& args, dos::Console& console) {
  if (args.size() == 1 && is_help(args[0])) {
    console.out(std::string(usage) + std::string(option_list));
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    console.out(dos::version_line("ref2pdf"));
    return 0;
  }
  PdfOptions options;
  std::vector<std::string> names;
  std::optional<std::string> title;
  bool ok = true;
  for (std::size_t i = 0; i < args.size() && ok; ++i) {
    const std::string& arg = args[i];
    bool takes_value = arg == "--paper" || arg == "--font" || arg == "--lines" || arg == "--title";
    if (takes_value && i + 1 < args.size()) {
      const std::string& value = args[++i];
      if (arg == "--paper") {
        if (!known_paper(value)) {
          console.err(unknown_paper_message("ref2pdf", value));
          return 1;
        }
        options.paper = value;
      } else if (arg == "--lines") {
        options.page_lines = parse_lines(value);
        if (options.page_lines == 0) {
          console.err("ref2pdf: --lines takes a number from 20 to 32767\n");
          return 1;
        }
      } else if (arg == "--title") {
        title = value;
      } else {
        options.font_family = value;
        ok = !value.empty();
      }
    } else if (arg == "--landscape") {
      options.landscape = true;
    } else if (arg == "--header") {
      options.header = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      ok = false;
    } else {
      names.push_back(arg);
    }
  }
  if (!ok || names.empty() || names.size() > 2) {
    console.err(usage);
    return 1;
  }
  if (!pdf_available()) {
    console.err(pdf_unavailable_message);
    return 1;
  }
  const std::string& text = names[0];
  std::string pdf = names.size() == 2 ? names[1] : default_pdf_name(text);
  if (same_file(text, pdf)) {
    console.err("could not write '" + pdf + "': it is the text being read\n");
    return 1;
  }
  options.header_name = text;
  options.title = title ? *title : text.substr(last_component(text));
  options.creator = "ref2pdf (TAVRO tools) " + std::string(dos::version());
  options.on_text_open = [&] { console.out("writing " + pdf + "...\n"); };
  dos::Env& env = dos::default_env();
  PdfOutcome outcome = render_pdf(env, text, pdf, options);
  // Stopped by the user: nothing more to say, and the old PDF, if any, as
  // it was (or, stopped during the rename, the new one in its place).
  if (env.interrupted()) return dos::kInterrupted;
  if (!outcome.ok) {
    console.err((outcome.read_failed ? "could not read '" + text : "could not write '" + pdf) +
                "': " + outcome.reason + "\n");
    return 1;
  }
  return 0;
}

}  // namespace print
