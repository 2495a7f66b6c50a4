#include "print/ref2pdf.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string_view>

#include "dos/env.h"
#include "dos/interrupt.h"
#include "dos/output_file.h"
#include "dos/program.h"
#include "print/codepage.h"
#include "print/paper.h"
#include "print/pdf.h"

namespace print {
namespace {

constexpr std::string_view usage =
    "Usage: ref2pdf [OPTION]... FILE...\n"
    "  Makes a PDF file of each DOS text FILE, page for page as a line\n"
    "  printer prints it: code page 437 glyphs (or those of --codepage),\n"
    "  10 characters an inch, 6 lines an inch, a new page at each form\n"
    "  feed.  Each PDF is FILE with its extension replaced by .pdf, unless\n"
    "  -o names it.\n";

constexpr std::string_view option_list =
    "Options:\n"
    "  -o, --output OUT   the PDF's name, for one FILE only\n"
    "  --paper NAME       the paper: a4, letter, legal, a3, a5 or another\n"
    "                     name of libpaper's, in any case (default: the\n"
    "                     system's paper)\n"
    "  --landscape        the paper turned\n"
    "  --lines N          lines a page, 20 to 32767 (default 66); a longer\n"
    "                     page goes on over, a form feed ends one\n"
    "  --codepage N       the text's DOS code page: 437 (default), 850, 852,\n"
    "                     855, 857, 860, 861, 863, 865, 866 or 869\n"
    "  --header           the name, date and page number above each page\n"
    "  --title TEXT       the document's title (default: FILE's name)\n"
    "  --font FAMILY      the monospaced font (default: DejaVu Sans Mono)\n"
    "  --help             this text\n"
    "  --version          the program's version\n"
    "An option's value may also be joined to it by '=', as in --paper=a4.\n";

constexpr std::size_t fewest_lines = 20;
constexpr std::size_t most_lines = 32767;

bool is_help(const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "/?"; }

// Where the last component of a name begins.
std::size_t last_component(const std::string& name) {
  std::size_t slash = name.find_last_of("/\\:");
  return slash == std::string::npos ? 0 : slash + 1;
}

// A count written in decimal digits alone, or nothing; a count past `most`
// is taken as most + 1.
std::optional<std::size_t> parse_count(const std::string& value, std::size_t most) {
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return {};
  std::size_t n = 0;
  for (char c : value)
    n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(c - '0'), most + 1);
  return n;
}

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool ends_in_pdf(const std::string& name) {
  return name.size() >= 4 && same_letters(std::string_view(name).substr(name.size() - 4), ".pdf");
}

// What the command line asks for, once it is read.
struct CommandLine {
  PdfOptions options;
  std::vector<std::string> files;
  std::optional<std::string> output;
  std::optional<std::string> title;
};

// The message of a value that is not taken, or of a command line that is
// not understood (the usage text); empty when the line is read.
std::string read_command_line(const std::vector<std::string>& args, CommandLine* line) {
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only what does not begin with '-' is a FILE (a "-" alone included), so
    // that a mistyped option is never taken for a text, and never gets a
    // PDF of its own; "--" ends the options, for a FILE whose name begins
    // with one.
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      line->files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (name == "--landscape" || name == "--header") {
      if (value) return std::string(usage);
      (name == "--landscape" ? line->options.landscape : line->options.header) = true;
      continue;
    }
    bool takes_value = name == "-o" || name == "--output" || name == "--paper" ||
                       name == "--font" || name == "--lines" || name == "--title" ||
                       name == "--codepage";
    if (!takes_value) return std::string(usage);
    if (!value) {
      if (i + 1 == args.size()) return std::string(usage);
      value = args[++i];
    }
    if (name == "--paper") {
      if (!known_paper(*value)) return unknown_paper_message("ref2pdf", *value);
      line->options.paper = paper_name(*value);
    } else if (name == "--lines") {
      std::optional<std::size_t> n = parse_count(*value, most_lines);
      if (!n || *n < fewest_lines || *n > most_lines) {
        return "ref2pdf: --lines takes a number from 20 to 32767\n";
      }
      line->options.page_lines = *n;
    } else if (name == "--codepage") {
      std::optional<std::size_t> n = parse_count(*value, 99999);
      if (!n || !known_codepage(static_cast<int>(*n))) {
        return "ref2pdf: --codepage takes 437, 850, 852, 855, 857, 860, 861, 863, 865, 866 or "
               "869\n";
      }
      line->options.codepage = static_cast<int>(*n);
    } else if (name == "--title") {
      line->title = *value;
    } else if (name == "--font") {
      if (value->empty()) return std::string(usage);
      line->options.font_family = *value;
    } else {
      if (value->empty()) return std::string(usage);
      line->output = *value;
    }
  }
  return line->files.empty() ? std::string(usage) : std::string();
}

// A directory as Env takes its name: "." for the current one, and without
// the separator that ends it.
std::string directory_name(const std::string& path) {
  std::string dir = dos::directory_part(path);
  if (dir.empty()) return ".";
  if (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

// True when writing both names would write one file: the same file through
// links, or, for files that do not exist yet, the same name in the same
// directory in any letter case (the second run would find the first one's
// file so, as the programs find names).
bool one_output(dos::Env& env, const std::string& a, const std::string& b) {
  if (env.same_file(a, b)) return true;
  if (env.kind_of(a) != dos::FileKind::missing || env.kind_of(b) != dos::FileKind::missing) {
    return false;
  }
  std::string ta = env.link_target(a), tb = env.link_target(b);
  std::string da = dos::directory_part(ta), db = dos::directory_part(tb);
  return same_letters(std::string_view(ta).substr(da.size()),
                      std::string_view(tb).substr(db.size())) &&
         env.same_file(directory_name(ta), directory_name(tb));
}

// The refusal of a command line that would write over a file it reads or a
// PDF it has just written; empty when there is none.
std::string overwrite_refusal(dos::Env& env, const CommandLine& line,
                              const std::vector<std::string>& outputs) {
  auto refusal = [](const std::string& lost, const std::string& by) {
    return "ref2pdf: '" + lost + "' would be written over by '" + by + "'\n";
  };
  if (line.output && line.files.size() > 1) return "ref2pdf: -o names the output of one FILE\n";
  if (!line.output) {
    for (const std::string& file : line.files) {
      if (ends_in_pdf(file)) return "ref2pdf: '" + file + "' is a PDF; name the output with -o\n";
    }
  }
  for (std::size_t i = 0; i < line.files.size(); ++i) {
    for (const std::string& file : line.files) {
      if (env.same_file(outputs[i], file)) return refusal(file, line.files[i]);
    }
    for (std::size_t k = 0; k < i; ++k) {
      if (one_output(env, outputs[k], outputs[i])) return refusal(outputs[k], line.files[i]);
    }
  }
  return {};
}

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool known_paper(const std::string& name) { return !name.empty() && find_paper(name).has_value(); }

std::string paper_name(const std::string& name) {
  for (const Paper& paper : known_papers()) {
    if (same_letters(paper.name, name)) return paper.name;
  }
  return name;
}

std::string unknown_paper_message(std::string_view program, const std::string& name) {
  std::string names;
  auto papers = known_papers();
  for (std::size_t i = 0; i < papers.size(); ++i) {
    names += i == 0 ? "" : i + 1 == papers.size() ? " or " : ", ";
    names += papers[i].name;
  }
  return std::string(program) + ": unknown paper size '" + name + "' (" + names + ")\n";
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

void ProgressLine::show(std::size_t done, std::size_t total) {
  if (!console_.err_is_terminal()) return;
  long long now = now_ms();
  bool last = total != 0 && done >= total;
  if (shown_length_ != 0 && !last && now - last_shown_ms_ < 100) return;
  last_shown_ms_ = now;
  std::string text = "page " + std::to_string(done);
  if (total != 0) text += " of " + std::to_string(total);
  std::size_t length = text.size();
  // Blanks over what is left of a longer line before.
  if (length < shown_length_) text.append(shown_length_ - length, ' ');
  console_.err("\r" + text);
  shown_length_ = std::max(shown_length_, length);
}

void ProgressLine::clear() {
  if (shown_length_ == 0) return;
  console_.err("\r" + std::string(shown_length_, ' ') + "\r");
  shown_length_ = 0;
}

int run_ref2pdf(const std::vector<std::string>& args, dos::Console& console) {
  return run_ref2pdf(args, dos::default_env(), console);
}

int run_ref2pdf(const std::vector<std::string>& args, dos::Env& env, dos::Console& console) {
  if (args.size() == 1 && is_help(args[0])) {
    console.out(std::string(usage) + std::string(option_list));
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    console.out(dos::version_line("ref2pdf"));
    return 0;
  }
  CommandLine line;
  if (std::string wrong = read_command_line(args, &line); !wrong.empty()) {
    console.err(wrong);
    return 1;
  }
  std::vector<std::string> outputs;
  for (const std::string& file : line.files) {
    outputs.push_back(line.output ? *line.output : default_pdf_name(file));
  }
  // The whole line is judged before the first PDF is begun: a run that
  // would lose a file writes nothing at all.
  if (std::string refusal = overwrite_refusal(env, line, outputs); !refusal.empty()) {
    console.err(refusal);
    return 1;
  }
  int status = 0;
  for (std::size_t i = 0; i < line.files.size(); ++i) {
    const std::string& text = line.files[i];
    const std::string& pdf = outputs[i];
    PdfOptions options = line.options;
    options.header_name = text;
    options.title = line.title ? *line.title : text.substr(last_component(text));
    options.creator = "ref2pdf (TAVRO tools) " + std::string(dos::version());
    options.on_text_open = [&] { console.out("writing " + pdf + "...\n"); };
    ProgressLine progress(console);
    options.on_progress = [&](std::size_t done, std::size_t total) { progress.show(done, total); };
    PdfOutcome outcome = render_pdf(env, text, pdf, options);
    progress.clear();
    // Stopped by the user: nothing more to say, and the old PDF, if any, as
    // it was (or, stopped during the rename, the new one in its place); the
    // FILEs after it are not begun.
    if (env.interrupted()) return dos::kInterrupted;
    if (!outcome.ok) {
      console.err((outcome.read_failed ? "could not read '" + text : "could not write '" + pdf) +
                  "': " + outcome.reason + "\n");
      status = 1;
    }
  }
  return status;
}

}  // namespace print
