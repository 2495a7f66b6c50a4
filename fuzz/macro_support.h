// What the two MCVT fuzz targets share: running an expansion or a
// compilation on the in-memory file system, and the macro file format read
// independently of MCVT's own reader, so that the targets can say what a
// conversion must give.
#ifndef FUZZ_MACRO_SUPPORT_H_
#define FUZZ_MACRO_SUPPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/console.h"
#include "dos/mem_env.h"
#include "fuzz/fuzz_support.h"
#include "mcvt/compile.h"
#include "mcvt/expand.h"
#include "vocab/commands.h"

namespace fuzz {

struct Conversion {
  bool ok = false;
  std::string out;
};

inline Conversion expand(dos::MemEnv& env, const std::string& name) {
  dos::StringConsole console;
  mcvt::Session session{env, console};
  Conversion c;
  c.ok = mcvt::expand_macro_file(session, name);
  FUZZ_CHECK(console.err_text().empty(), "standard error: " + show(console.err_text()));
  c.out = console.out_text();
  return c;
}

inline Conversion compile(dos::MemEnv& env, const std::string& name) {
  dos::StringConsole console;
  mcvt::Session session{env, console};
  Conversion c;
  c.ok = mcvt::compile_macro_text(session, name);
  FUZZ_CHECK(console.err_text().empty(), "standard error: " + show(console.err_text()));
  c.out = console.out_text();
  return c;
}

inline int word_at(std::string_view s, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(
      static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8));
}

inline void put_word(std::string* s, int w) {
  auto u = static_cast<std::uint16_t>(w);
  s->push_back(static_cast<char>(u & 0xFF));
  s->push_back(static_cast<char>(u >> 8));
}

struct Macro {
  int index = 0;
  std::string name;  // up to its first NUL
  std::vector<int> codes;
};

// The records of a macro file as its format defines them: the version
// word, then index word, name field and codes up to a 0 word, until the
// file ends (a record cut short by the end counts as far as it goes).
// Nothing when the version is not 1 or 2.
inline std::optional<std::vector<Macro>> parse_macro_file(std::string_view f) {
  if (f.size() < 2) return std::nullopt;
  int version = word_at(f, 0);
  if (version != 1 && version != 2) return std::nullopt;
  const std::size_t field = version == 1 ? 11 : 21;
  std::vector<Macro> macros;
  std::size_t at = 2;
  while (at + 2 <= f.size()) {
    Macro m;
    m.index = word_at(f, at);
    at += 2;
    std::string_view name = f.substr(at, field);
    at += name.size();
    m.name = std::string(name.substr(0, name.find('\0')));
    while (at + 2 <= f.size()) {
      int code = word_at(f, at);
      at += 2;
      if (code == 0) break;
      m.codes.push_back(code);
    }
    macros.push_back(std::move(m));
  }
  return macros;
}

// True when the file ends inside a record, which expansion warns of: in an
// index word, a name field, or before the end word of the last codes. A file
// that ends right after its version word or an end word is whole; so is one
// whose last record is a lone 0 word, the end word of a text without macros.
inline bool ends_inside_a_record(std::string_view f) {
  const std::size_t field = word_at(f, 0) == 1 ? 11 : 21;
  std::size_t at = 2;
  for (;;) {
    if (at == f.size()) return false;
    if (at + 2 > f.size()) return true;
    const int index = word_at(f, at);
    at += 2;
    if (index == 0 && at == f.size()) return false;
    if (at + field > f.size()) return true;
    at += field;
    for (;;) {
      if (at + 2 > f.size()) return true;
      const int code = word_at(f, at);
      at += 2;
      if (code == 0) break;
    }
  }
}

// True when every record has an index of 0 to 26 and only codes of 1 to
// 428: the files that expansion must take without a complaint.
inline bool expandable(const std::vector<Macro>& macros) {
  for (const Macro& m : macros) {
    if (m.index < 0 || m.index > 26) return false;
    for (int c : m.codes) {
      if (c < 0 || c > vocab::kLastCommandCode) return false;
    }
  }
  return true;
}

// The macro file that compiling the expansion of `macros` must write:
// version 2, each name cut to the 20 characters a field holds and padded
// with zeros, codes without a name gone, and each code written as the
// lowest code of its name.
inline std::string compiled_form(const std::vector<Macro>& macros) {
  std::string f;
  put_word(&f, 2);
  for (const Macro& m : macros) {
    put_word(&f, m.index);
    std::string name = m.name.substr(0, 20);
    name.resize(21, '\0');
    f += name;
    for (int c : m.codes) {
      std::string_view n = vocab::command_name(c);
      if (!n.empty()) put_word(&f, vocab::find_command(n));
    }
    put_word(&f, 0);
  }
  if (macros.empty()) put_word(&f, 0);
  return f;
}

// No line of an expansion's text is longer than 75 characters: code lines
// are wrapped there, and a header line is at most 37 ("<macro=A><name=",
// a name of up to 21 characters, ">"), even when the name holds a line end.
FUZZ_NO_COVERAGE inline void check_line_lengths(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    FUZZ_CHECK(line.size() <= 75,
               "a line of " + std::to_string(line.size()) + " characters: " + show(line));
    start = end + 2;
  }
}

}  // namespace fuzz

#endif  // FUZZ_MACRO_SUPPORT_H_
