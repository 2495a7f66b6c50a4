#include "mcvt/expand.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/output_file.h"
#include "dos/stream.h"
#include "mcvt/commands.h"
#include "mcvt/macro_format.h"

namespace mcvt {
namespace {

// Every line starts with the asterisk that makes it a comment when the
// text is compiled again.
constexpr std::string_view kBanner =
    "*******************************\n"
    "*  TAVRO Text Editing System  *\n"
    "*    keystroke macro file     *\n"
    "*******************************\n"
    "\n"
    "\n";

constexpr std::size_t kLineWidth = 75;
constexpr std::size_t kFlushAt = 64 * 1024;

// One little-endian 16-bit word, or false at the end of the file (an odd
// last byte included) or at a read error. *cut is set when the file ended
// after the first byte.
bool read_word(dos::Reader& in, int* word, bool* cut = nullptr) {
  int lo = in.get();
  if (lo < 0) return false;
  int hi = in.get();
  if (hi < 0) {
    if (cut) *cut = true;
    return false;
  }
  *word = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
  return true;
}

// A command name in a slot of fixed size, so that copying one is a single
// fixed-size move rather than a call: expansion copies one for every code.
struct NameSlot {
  static constexpr std::size_t kSize = 24;  // the longest name has 23
  std::array<char, kSize> text{};
  std::size_t size = 0;
};

// Text on its way to the output, gathered so that it goes out in blocks.
class TextBuffer {
 public:
  TextBuffer(dos::Writer& out, dos::Env& env) : out_(out), env_(env), buf_(kFlushAt) {}

  void add(std::string_view s) {
    if (s.size() > buf_.size() - used_) flush();
    std::memcpy(buf_.data() + used_, s.data(), s.size());
    used_ += s.size();
  }
  void add(char c) { add(std::string_view(&c, 1)); }

  void add(const NameSlot& name) {
    if (buf_.size() - used_ < NameSlot::kSize) flush();
    std::memcpy(buf_.data() + used_, name.text.data(), NameSlot::kSize);
    used_ += name.size;
  }

  void flush() {
    out_.write(std::string_view(buf_.data(), used_));
    used_ = 0;
    stopped_ = env_.interrupted();
  }

  // A full disk ends the work: what follows could not be kept anyway. So
  // does the user's request to stop, looked at with each block.
  bool failed() const { return stopped_ || out_.failed(); }

 private:
  dos::Writer& out_;
  dos::Env& env_;
  bool stopped_ = false;
  std::vector<char> buf_;
  std::size_t used_ = 0;
};

struct Expansion {
  Session& session;
  dos::Reader& in;
  TextBuffer text;
  std::array<NameSlot, kLastCommandCode + 1> names{};
  bool ok = true;
  bool bad_code_reported = false;
  bool bad_index_reported = false;
  // The file ended inside a record: in a macro index, a name field, or
  // before the end word of the last macro.
  bool cut = false;
};

void expand_codes(Expansion& x) {
  std::size_t line = 0;
  int code;
  for (;;) {
    // No end word after the last codes: the file was cut short.
    if (!read_word(x.in, &code)) {
      x.cut = true;
      return;
    }
    if (code == 0) return;
    if (code < 0 || code > kLastCommandCode) {
      if (!x.bad_code_reported) {
        x.session.console.out("invalid command code " + std::to_string(code) + "\n");
        x.bad_code_reported = true;
      }
      x.ok = false;
      continue;
    }
    const NameSlot& name = x.names[code];
    // Names are never split across lines; an empty name changes nothing.
    line += name.size;
    if (line > kLineWidth) {
      x.text.add('\n');
      line = name.size;
    }
    x.text.add(name);
    if (x.text.failed()) return;
  }
}

// Reads the records after the version word until the file ends.
void expand_records(Expansion& x, std::size_t name_field) {
  x.text.add(kBanner);
  int index;
  while (!x.text.failed() && read_word(x.in, &index, &x.cut)) {
    if (index >= 0 && index <= kLastMacroIndex) {
      x.text.add("<macro=");
      x.text.add(static_cast<char>('A' + index));
      x.text.add('>');
    } else {
      // Like a bad code: told once, and the file is read to its end.
      if (!x.bad_index_reported) {
        x.session.console.out("invalid macro index " + std::to_string(index) + "\n");
        x.bad_index_reported = true;
      }
      x.ok = false;
    }
    char field[kNameFieldV2];
    std::size_t got = x.in.read(field, name_field);
    // A lone 0 word where a record would begin is the end word that a text
    // without macros compiles to: the file ends there as it should.
    const bool end_word = index == 0 && got == 0 && !x.in.failed();
    if (got < name_field && !end_word) x.cut = true;
    std::string_view name(field, got);
    name = name.substr(0, name.find('\0'));
    x.text.add("<name=");
    x.text.add(name);
    x.text.add(">\n");
    if (!end_word) expand_codes(x);
    x.text.add("\n\n");
  }
}

// What expanding a file came to.
struct Expanded {
  bool ok;
  bool cut;  // the file ends inside a macro record
  bool read_ok;
};

// Expands the macro file open as `in` into `out` and closes `in`. A run
// that was asked to stop says nothing more: it just ends.
Expanded expand_stream(Session& session, dos::Reader& in, dos::Writer& out) {
  Expansion x{session, in, TextBuffer(out, session.env)};
  for (int code = 0; code <= kLastCommandCode; ++code) {
    std::string_view n = command_name(code);
    n.copy(x.names[code].text.data(), NameSlot::kSize);
    x.names[code].size = n.size();
  }
  int version;
  if (!read_word(in, &version) || (version != kMacroVersion1 && version != kMacroVersion2)) {
    if (!in.failed()) session.console.out("invalid macro file format\n");
    x.ok = false;
  } else {
    expand_records(x, version == kMacroVersion1 ? kNameFieldV1 : kNameFieldV2);
  }

  // A read error is not the end of the file: a text cut short there would
  // lose the macros after it.
  bool read_ok = !in.failed();
  read_ok = in.close() && read_ok;
  if (!read_ok && !session.env.interrupted()) session.console.out("error reading file\n");
  x.ok = x.ok && read_ok;
  if (!session.env.interrupted()) x.text.flush();
  return {x.ok, x.cut, read_ok};
}

// The text is there, as far as the file went; the user should know that
// the file was damaged.
void warn_if_cut(Session& session, const Expanded& e) {
  if (e.cut && e.read_ok) session.console.out("warning: file ends inside a macro record\n");
}

}  // namespace

MacroText write_macro_text(Session& session, const std::string& name, dos::Writer& out) {
  std::unique_ptr<dos::Reader> in = dos::open_reader(session.env, name, dos::Mode::binary);
  if (!in) {
    session.console.out("could not open file for read\n");
    return MacroText::unreadable;
  }
  Expanded e = expand_stream(session, *in, out);
  if (session.env.interrupted()) return MacroText::unreadable;
  warn_if_cut(session, e);
  if (!e.read_ok) return MacroText::unreadable;
  return e.ok ? MacroText::expanded : MacroText::damaged;
}

bool expand_macro_file(Session& session, const std::string& name) {
  std::unique_ptr<dos::Reader> in = dos::open_reader(session.env, name, dos::Mode::binary);
  if (!in) {
    session.console.out("could not open file for read\n");
    return false;
  }
  std::string out_name = name.substr(0, name.size() - 2);
  // A link keeps pointing where it did: the new text replaces its target.
  std::string target = session.env.link_target(out_name);
  // An output that is a symbolic link to the input would have the text put
  // in place of the macros it came from: it cannot be written, like a
  // directory of that name. (A hard link is only a name: the rename replaces
  // it and leaves the input be.)
  bool links_to_input =
      target != session.env.resolve(out_name) && session.env.same_file(name, target);
  dos::OutputFile temp(session.env);
  std::unique_ptr<dos::File> file;
  if (!links_to_input && !session.env.is_directory(target)) file = temp.open(out_name);
  if (!file) {
    session.console.out("could not open file for write\n");
    in->close();  // nothing was read, so nothing can have been lost
    return false;
  }
  session.console.out("writing " + out_name + "...\n");

  dos::Writer out(std::move(file), dos::Mode::text);
  Expanded e = expand_stream(session, *in, out);
  bool written = out.close();
  if (!written && !session.env.interrupted()) session.console.out("error writing to file\n");
  bool ok = e.ok && written;
  if (ok && !temp.commit() && !session.env.interrupted()) {
    session.console.out("error writing to file\n");
    ok = false;
  }
  if (session.env.interrupted()) return false;
  warn_if_cut(session, e);
  return ok;
}

}  // namespace mcvt
