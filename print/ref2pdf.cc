#include "print/ref2pdf.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "dos/env.h"
#include "dos/interrupt.h"
#include "dos/program.h"
#include "print/pdf.h"

namespace print {
namespace {

constexpr std::string_view usage =
    "Usage: ref2pdf [--paper letter|a4] [--font FAMILY] FILE [OUT]\n"
    "  Makes a PDF file of the DOS text FILE, page for page as a line\n"
    "  printer prints it: code page 437 glyphs, 10 characters an inch,\n"
    "  6 lines an inch, a new page at each form feed.  OUT is FILE with\n"
    "  its extension replaced by .pdf unless given.\n";

bool is_help(const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "/?"; }

// True when both names lead to one existing file.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::string default_pdf_name(const std::string& text_name) {
  // The extension is the part of the last component after its last dot; a
  // leading dot starts a name, not an extension.
  std::size_t start = text_name.find_last_of("/\\:");
  start = start == std::string::npos ? 0 : start + 1;
  std::size_t dot = text_name.rfind('.');
  if (dot == std::string::npos || dot <= start) return text_name + ".pdf";
  return text_name.substr(0, dot) + ".pdf";
}

int run_ref2pdf(const std::vector<std::string>& args, dos::Console& console) {
  if (args.size() == 1 && is_help(args[0])) {
    console.out(usage);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    console.out(dos::version_line("ref2pdf"));
    return 0;
  }
  PdfOptions options;
  std::vector<std::string> names;
  bool ok = true;
  for (std::size_t i = 0; i < args.size() && ok; ++i) {
    const std::string& arg = args[i];
    if ((arg == "--paper" || arg == "--font") && i + 1 < args.size()) {
      const std::string& value = args[++i];
      if (arg == "--paper") {
        options.paper = value;
        ok = value == "letter" || value == "a4";
      } else {
        options.font_family = value;
        ok = !value.empty();
      }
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
  console.out("writing " + pdf + "...\n");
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
