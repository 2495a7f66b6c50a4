// MCVT's compilation of any bytes as a .M text, on the in-memory file
// system, with an earlier .MAC of the output's name in place.
//
// What must hold:
// - the console shows the "writing" line and then nothing, or exactly one
//   error line: "Line N: " with an N from 1 to the number of lines, and
//   "unrecognized command: ", one of the four layout messages, "too many
//   macro definitions" or "maximum macro length exceeded";
// - the text fails exactly when a model of the syntax, read here apart from
//   MCVT's reader, meets a token that breaks a rule, and the message is the
//   one of the first rule broken, on the line where it was broken;
// - a failure keeps the earlier .MAC as it was; MCVT___.TMP never remains;
// - a success writes a macro file of version 2 that ends with an end word;
// - every compiled file is one that expansion takes (indexes 0 to 26,
//   codes 1 to 428, within the macro and code limits): it expands without a
//   failure, in lines of at most 75 characters, and compiling that text
//   again gives the file's compiled form (names holding ">" or a line end
//   aside, which cannot come back).
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/macro_support.h"

namespace {

using fuzz::show;

const std::string kOldMac = std::string("\x02\x00\x00\x00", 4);

// The error line that compiling the text must print, or "" when it must
// compile. Tokens: white space and comments are skipped (an LF counts a
// line, except inside brackets and when it is the byte lost after a token
// cut at 30 characters); "<" runs to ">"; any other byte stands alone. A
// token's text ends at a NUL. The layout is macro directive, name
// directive, commands; a token that is no name of the table fails first,
// then the layout, then the count of macros and of codes.
FUZZ_NO_COVERAGE std::string model_failure(std::string_view t) {
  long line = 1;
  std::size_t i = 0;
  enum { before_first, awaiting_name, in_macro } layout = before_first;
  std::string macro_text;
  long macros = 0, codes = 0;
  auto fail = [&](std::string_view what, std::string_view text) {
    return "Line " + std::to_string(line) + ": " + std::string(what) + std::string(text) + "\n";
  };
  for (;;) {
    std::string token;
    bool end = false, cut = false;
    if (i == t.size()) {
      end = true;
    } else {
      const char c = t[i++];
      if (c == '\n') ++line;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0') continue;
      if (c == '*') {
        while (i < t.size() && t[i] != '\n' && t[i] != '\r' && t[i] != '\0') ++i;
        if (i == t.size()) {
          end = true;
        } else {
          line += t[i++] == '\n';
          continue;
        }
      } else if (c == '<') {
        token = "<";
        for (;;) {
          if (i == t.size()) {
            end = true;
            break;
          }
          token += t[i++];
          if (token.back() == '>') break;
          if (token.size() == 30) {
            cut = true;
            i += i < t.size();
            break;
          }
        }
      } else {
        token = std::string(1, c);
      }
    }
    if (end) return layout == awaiting_name ? fail("macro without a name: ", macro_text) : "";
    const std::string text = token.substr(0, token.find('\0'));
    const bool name = text.find("<name=") != std::string::npos;
    const bool macro = !name && text.find("<macro=") != std::string::npos;
    const bool command = !cut && vocab::find_command(text) != vocab::kNoCommand;
    if (!name && !macro && !command) return fail("unrecognized command: ", text);
    if (layout == awaiting_name && !name) return fail("macro without a name: ", macro_text);
    if (name) {
      if (layout != awaiting_name) return fail("misplaced name: ", text);
      layout = in_macro;
    } else if (macro) {
      const char letter = token[7];
      if (!((letter >= 'A' && letter <= 'Z') || letter == '[')) {
        return fail("invalid macro letter: ", text);
      }
      ++macros;
      codes = 0;
      macro_text = text;
      layout = awaiting_name;
    } else if (layout == before_first) {
      return fail("command outside a macro: ", text);
    } else if (macros >= 27) {
      return fail("too many macro definitions", "");
    } else if (codes >= 501) {
      return fail("maximum macro length exceeded", "");
    } else {
      ++codes;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  dos::MemEnv env;
  env.put("in.m", text);
  env.put("in.mac", kOldMac);
  fuzz::Conversion c = fuzz::compile(env, "in.m");

  const std::string writing = "writing in.mac...\n";
  FUZZ_CHECK(c.out.substr(0, writing.size()) == writing, show(c.out));
  std::string rest = c.out.substr(writing.size());
  const std::string want_failure = model_failure(text);
  FUZZ_CHECK(rest == want_failure, "console:\n" + show(rest) + "\nwanted:\n" + show(want_failure));
  FUZZ_CHECK(c.ok == want_failure.empty(), "the result does not match the console");
  FUZZ_CHECK(env.files().size() == 2 && env.get("in.m") == text, "files after the compilation");
  if (!c.ok) {
    FUZZ_CHECK(env.get("in.mac") == kOldMac, "a failed compilation replaced the .MAC");
    FUZZ_CHECK(rest.substr(0, 5) == "Line " && rest.back() == '\n', show(rest));
    std::size_t colon = rest.find(": ");
    FUZZ_CHECK(colon != std::string::npos, show(rest));
    long line = std::stol(rest.substr(5, colon - 5));
    long lines = 1 + static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    FUZZ_CHECK(line >= 1 && line <= lines,
               "line " + std::to_string(line) + " of " + std::to_string(lines));
    std::string what = rest.substr(colon + 2);
    FUZZ_CHECK(what.substr(0, 22) == "unrecognized command: " ||
                   what.substr(0, 22) == "invalid macro letter: " ||
                   what.substr(0, 25) == "command outside a macro: " ||
                   what.substr(0, 22) == "macro without a name: " ||
                   what.substr(0, 16) == "misplaced name: " ||
                   what == "too many macro definitions\n" ||
                   what == "maximum macro length exceeded\n",
               show(rest));
    return 0;
  }
  FUZZ_CHECK(rest.empty(), show(rest));
  const std::string mac = *env.get("in.mac");
  // Name fields are 21 bytes, so the size may be odd.
  FUZZ_CHECK(
      mac.size() >= 4 && fuzz::word_at(mac, 0) == 2 && fuzz::word_at(mac, mac.size() - 2) == 0,
      show(mac, 64));

  std::optional<std::vector<fuzz::Macro>> macros = fuzz::parse_macro_file(mac);
  FUZZ_CHECK(macros.has_value(), "the compiled file has no version");
  // The layout checks let only text that a macro file can hold compile: every
  // success gives a file that expansion takes.
  FUZZ_CHECK(fuzz::expandable(*macros),
             "a compilation succeeded into a file with a bad index or code");
  fuzz::Conversion x = fuzz::expand(env, "in.mac");
  FUZZ_CHECK(x.ok && x.out == "writing in.m...\n", show(x.out));
  const std::string expanded = *env.get("in.m");
  fuzz::check_line_lengths(expanded);

  std::size_t with_codes = 0;
  for (const fuzz::Macro& m : *macros) {
    // A name with ">" ends there when read back, and one with a line end
    // comes back with CR LF: neither can compile to the same bytes. (Such
    // names arise when codes stand where a name field belongs.)
    if (m.name.find_first_of(">\n") != std::string::npos) return 0;
    std::size_t named = 0;
    for (int code : m.codes) named += !vocab::command_name(code).empty();
    ++with_codes;
    // Text compiles into at most 26 macros with commands and at most 501
    // codes in each.
    FUZZ_CHECK(!(named > 0 && with_codes > 26) && named <= 501,
               std::to_string(with_codes) + " macros, " + std::to_string(named) + " codes");
  }
  fuzz::Conversion back = fuzz::compile(env, "in.m");
  FUZZ_CHECK(back.ok && back.out == writing, show(back.out));
  FUZZ_CHECK(env.get("in.mac") == fuzz::compiled_form(*macros),
             "compiled\n" + show(*env.get("in.mac"), 400) + "\nwanted\n" +
                 show(fuzz::compiled_form(*macros), 400));
  return 0;
}
