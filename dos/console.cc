/*
 * Serves console input from a string, records checked output or refuses it, and adapts text to a
 * UTF-8 terminal.
 */
#include "dos/console.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace dos {

bool StringConsole::read_line(std::string* line) {
  if (pos_ >= input_.size()) return false;
  std::size_t nl = input_.find('\n', pos_);
  std::size_t stop = nl == std::string::npos ? input_.size() : nl;
  line->assign(input_, pos_, stop - pos_);
  // Input "a\nb" gives "a" and pos_ 2, then "b" and pos_ 3, the end, where the next call returns
  // false.
  pos_ = nl == std::string::npos ? input_.size() : nl + 1;
  return true;
}

bool StringConsole::out_checked(std::string_view text, std::string* error, bool* reader_gone) {
  if (!out_fails_) {
    out_ += text;
    return true;
  }
  *error = out_error_;
  *reader_gone = out_error_.empty();
  return false;
}

std::string cp437_glyphs_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Plain char may be signed: without the cast 0xFA would be -6 there and match no case.
    switch (static_cast<unsigned char>(c)) {
      case 0xFA:
        out += "\xC2\xB7";
        break;
      case 0xFE:
        out += "\xE2\x96\xA0";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool locale_is_utf8() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    std::string v(value);
    std::transform(v.begin(), v.end(), v.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The first variable with a value decides alone: LC_ALL=C gives false even with
    // LANG=en_US.UTF-8.
    return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
  }
  return false;
}

}  // namespace dos
