// refbook's whole run on a random ONLINE.HLP and a random page length, on
// the in-memory file system.
//
// Byte 0 is the page-length answer: 20 + (byte % 64), or for bytes 0xF0 and
// up one of a few answers that are odd or out of range. Byte 1: bits 0-1
// choose the key bindings (none, spread over the key names, the longest
// names everywhere), bit 2 copies the help text as "license.doc" too (a
// side document with the margin), bit 3 as "register.me" (without it).
// The rest is ONLINE.HLP.
//
// What must hold:
// - the run ends with status 0 and the closing message, or with status 1,
//   the abort message and an empty MANUAL.REF for a page length below 20
//   or above 32767;
// - MANUAL.REF is DOS text (no CR without its LF, no LF without its CR);
// - what comes before the help text (title page, side documents, contents)
//   does not depend on the help text;
// - the help pages are numbered 1, 2, 3, ... in their footers, and no page
//   has more than page_length - 1 lines; exactly that many when no help
//   line is cut at 126 characters and the text ends with a newline;
// - the progress marks count the pages opened with a header, up to 55;
// - every help-text line reaches the manual behind the margin, in order: as
//   read, or, for the second line of a topic whose command has keys, as the
//   key-placement rule (modelled here on its own) rebuilds it: the line up
//   to its first run of four blanks, then the key text ending at column 58
//   (right-aligned in the room left, or left-aligned after the cut when the
//   kept part is longer), then a newline.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/console.h"
#include "dos/mem_env.h"
#include "fuzz/fuzz_support.h"
#include "refbook/help_text.h"
#include "refbook/key_bindings.h"
#include "refbook/refbook.h"
#include "vocab/key_names.h"

namespace {

using fuzz::show;

constexpr std::string_view kMargin = "          ";
constexpr std::string_view kHeader =
    "\r\n          TAVRO(tm) Text Editing System             Reference Manual\r\n\r\n\r\n";
constexpr std::string_view kDone =
    "\xFE\n\nYou may now print MANUAL.REF to create a User Reference Manual.\n";
constexpr std::string_view kScale =
    "\ncreating MANUAL.REF\n"
    "\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA"
    "\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA"
    "\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFE\n";

struct Answer {
  const char* text;
  int page_length;  // as the number reads, with no 16-bit wrap
};
constexpr Answer kOddAnswers[] = {
    {"19", 19},       {"", 0},          {"-60", -60},  {"  +66 words", 66},
    {"65556", 65556}, {"32768", 32768}, {"\t 20", 20}, {"abc", 0},
};

void put_word(std::string* s, int v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}

// A DEFAULT.KEY of version 2 and 172 records.
std::string key_file(int kind) {
  std::string f;
  put_word(&f, 2);
  for (int k = 0; k < refbook::command_count; ++k) {
    for (int s = 0; s < 3; ++s) {
      int code;
      if (kind == 2) {
        code = 419;  // <Alt Gray Delete>, the longest name
      } else {
        // Walk the key-name table, with a character key and an empty slot
        // now and then.
        int pick = (k * 7 + s * 3) % 220;
        code = pick < 195 ? vocab::key_names[static_cast<std::size_t>(pick)].code
                          : (pick < 210 ? 33 + pick - 195 : 0);
      }
      put_word(&f, code);
    }
  }
  return f;
}

struct Result {
  int status;
  std::string out, err, manual;
  bool has_manual;
};

Result run(const std::string& answer, int bindings, int side_docs, const std::string& side_doc,
           const std::string& help) {
  dos::MemEnv env;
  if (bindings != 0) env.put("DEFAULT.KEY", key_file(bindings));
  env.put("ONLINE.HLP", help);
  if (side_docs & 1) env.put("LICENSE.DOC", side_doc);
  if (side_docs & 2) env.put("REGISTER.ME", side_doc);
  dos::StringConsole console(answer + "\n");
  Result r;
  r.status = refbook::run_refbook({}, env, console);
  r.out = console.out_text();
  r.err = console.err_text();
  // A run that stops leaves no MANUAL.REF where there was none before.
  std::optional<std::string> manual = env.get("MANUAL.REF");
  r.has_manual = manual.has_value();
  r.manual = manual.value_or("");
  FUZZ_CHECK(env.get("ONLINE.HLP") == help, "ONLINE.HLP was changed");
  return r;
}

// The lines of the help text as a 126-character line read delivers them.
FUZZ_NO_COVERAGE std::vector<std::string> help_lines(const std::string& raw) {
  const std::string text = fuzz::without_cr(std::string_view(raw).substr(0, raw.find('\x1A')));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t nl = text.find('\n', i);
    std::size_t end =
        nl != std::string::npos && nl - i < 126 ? nl + 1 : std::min(i + 126, text.size());
    lines.push_back(text.substr(i, end - i));
    i = end;
  }
  return lines;
}

// The help lines as the manual must show them, behind the margin: each line
// as read, but the second line of a topic that names a command with keys
// rebuilt with them at the right edge.
FUZZ_NO_COVERAGE std::vector<std::string> placed_lines(const std::vector<std::string>& lines,
                                                       const refbook::KeyBindings* keys) {
  std::vector<std::string> out;
  int topic_line = 0;
  int command = -1;
  for (const std::string& l : lines) {
    if (l.front() == '!') {
      topic_line = 0;
      std::size_t comma = l.find(',');
      command = comma == std::string::npos ? -1 : refbook::parse_number(l.substr(comma + 1));
      continue;
    }
    ++topic_line;
    std::string line = l;
    std::string key_text;
    std::size_t run = l.find("    ");
    if (keys && topic_line == 2 && command != -1 && run != std::string::npos &&
        refbook::format_command_keys(*keys, command - 257, &key_text)) {
      const std::string kept = l.substr(0, run);
      const long room = 58 - static_cast<long>(kept.size());
      const std::size_t width = static_cast<std::size_t>(room < 0 ? -room : room);
      const std::string pad(width > key_text.size() ? width - key_text.size() : 0, ' ');
      line = kept + (room < 0 ? key_text + pad : pad + key_text) + "\n";
    }
    if (line.front() != '|') out.push_back(line);
  }
  return out;
}

FUZZ_NO_COVERAGE std::size_t count(std::string_view s, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::string answer;
  int page_length;
  if (data[0] >= 0xF0) {
    const Answer& a = kOddAnswers[(data[0] - 0xF0) % std::size(kOddAnswers)];
    answer = a.text;
    page_length = a.page_length;
  } else {
    page_length = 20 + data[0] % 64;
    answer = std::to_string(page_length);
  }
  const int bindings = data[1] & 3 ? 1 + ((data[1] & 3) == 2) : 0;
  const int side_docs = (data[1] >> 2) & 3;
  const std::string help(reinterpret_cast<const char*>(data) + 2, size - 2);

  Result r = run(answer, bindings, side_docs, help, help);
  const bool aborted = page_length < 20 || page_length > 32767;
  FUZZ_CHECK(r.status == (aborted ? 1 : 0), "exit status " + std::to_string(r.status));
  FUZZ_CHECK(r.out == (bindings ? "" : "\nerror opening 'DEFAULT.KEY' for read\n"), show(r.out));
  if (aborted) {
    FUZZ_CHECK(r.err.size() >= 19 && r.err.substr(r.err.size() - 19) == "\noperation aborted\n",
               show(r.err));
    FUZZ_CHECK(!r.has_manual, "an aborted run left a MANUAL.REF");
    return 0;
  }
  FUZZ_CHECK(r.has_manual, "no MANUAL.REF");
  FUZZ_CHECK(r.err.size() > kDone.size() && r.err.substr(r.err.size() - kDone.size()) == kDone,
             show(r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0)));
  FUZZ_CHECK(fuzz::is_dos_text(r.manual), "MANUAL.REF is not DOS text");

  // The manual of an empty help text is the same front matter and one page
  // without a header: what follows its last but one form feed.
  Result front = run(answer, bindings, side_docs, help, "");
  std::size_t last_ff = front.manual.rfind('\f', front.manual.size() - 2);
  FUZZ_CHECK(last_ff != std::string::npos, "no contents page");
  std::string_view prefix = std::string_view(front.manual).substr(0, last_ff + 1);
  FUZZ_CHECK(r.manual.substr(0, prefix.size()) == prefix,
             "the front matter depends on the help text");
  std::string_view body = std::string_view(r.manual).substr(prefix.size());

  // Pages end at the footer's CR LF and form feed; a help-text line cannot
  // make that sequence, since every one of them follows the margin.
  const std::vector<std::string> lines = help_lines(help);
  bool whole_lines = true;
  for (const std::string& l : lines) whole_lines = whole_lines && l.back() == '\n';
  std::size_t page = 0, headed_early = 0;
  while (!body.empty()) {
    std::size_t end = body.find("\r\n\f");
    FUZZ_CHECK(end != std::string_view::npos, "text after the last footer: " + show(body));
    std::string_view text = body.substr(0, end + 3);
    body.remove_prefix(end + 3);
    ++page;
    std::string number = std::to_string(page);
    if (number.size() < 2) number = " " + number;
    std::string footer_end = "Page " + number + "\r\n\f";
    FUZZ_CHECK(text.size() >= footer_end.size() &&
                   text.substr(text.size() - footer_end.size()) == footer_end,
               "page " + std::to_string(page) + " ends in " + show(text.substr(text.size() - 20)));
    std::size_t newlines = count(text, "\r\n");
    FUZZ_CHECK(newlines <= static_cast<std::size_t>(page_length - 1),
               "page " + std::to_string(page) + " has " + std::to_string(newlines) + " lines");
    if (whole_lines) {
      FUZZ_CHECK(newlines == static_cast<std::size_t>(page_length - 1),
                 "page " + std::to_string(page) + " has " + std::to_string(newlines) + " lines");
    }
    if (page <= 55 && text.substr(0, kHeader.size()) == kHeader) ++headed_early;
  }
  FUZZ_CHECK(page >= 1, "no help page");

  std::size_t scale = r.err.find(kScale);
  FUZZ_CHECK(scale != std::string::npos, "no progress scale");
  std::string_view marks = std::string_view(r.err).substr(scale + kScale.size());
  marks.remove_suffix(kDone.size());
  FUZZ_CHECK(
      marks == std::string(headed_early, '\xFA'),
      std::to_string(marks.size()) + " marks for " + std::to_string(headed_early) + " pages");

  std::optional<refbook::KeyBindings> keys;
  if (bindings != 0) {
    dos::MemEnv key_env;
    key_env.put("DEFAULT.KEY", key_file(bindings));
    dos::StringConsole quiet;
    keys.emplace();
    FUZZ_CHECK(refbook::load_key_bindings(key_env, quiet, "DEFAULT.KEY", &*keys), "key file");
  }
  {
    std::string_view manual_body = std::string_view(r.manual).substr(prefix.size());
    std::size_t at = 0;
    for (const std::string& l : placed_lines(lines, keys ? &*keys : nullptr)) {
      std::string want = std::string(kMargin) + fuzz::dos_form(l);
      std::size_t found = manual_body.find(want, at);
      FUZZ_CHECK(found != std::string_view::npos, "help line missing: " + show(l));
      at = found + want.size();
    }
  }
  return 0;
}
