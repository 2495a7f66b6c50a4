#include "mcvt/compile.h"

#include <memory>

#include "dos/output_file.h"
#include "mcvt/commands.h"
#include "mcvt/macro_format.h"

namespace mcvt {
namespace {

constexpr std::string_view kTempName = "MCVT___.TMP";
constexpr std::size_t kFlushAt = 64 * 1024;

void put_word(std::string& bytes, int word) {
  auto w = static_cast<std::uint16_t>(word);
  bytes += static_cast<char>(w & 0xFF);
  bytes += static_cast<char>(w >> 8);
}

// The name runs from the seventh character of the token, wherever in it
// the directive stands, to a ">" or a NUL, and is cut to what the field
// holds; the rest of the field is zeros.
void put_name_field(std::string& bytes, std::string_view token) {
  std::string_view name = token.substr(6, kNameMax);
  name = name.substr(0, name.find_first_of(std::string_view(">\0", 2)));
  bytes += name;
  bytes.append(kNameFieldV2 - name.size(), '\0');
}

// The letters the editor plays macros on: A to Z, and "[" after them.
bool is_macro_letter(char c) { return (c >= 'A' && c <= 'Z') || c == '['; }

// Where the text stands in the layout of a macro file: each macro
// directive is followed by its name directive, and only then by its
// commands. Anything else would be written into a file that neither
// expansion nor the editor can read back.
enum class Layout { before_first_macro, awaiting_name, in_macro };

}  // namespace

int read_macro_token(MacroInput& in, MacroToken& token) {
  int c = in.reader.get();
  if (c < 0) return kEndOfText;
  switch (c) {
    case '\n':
      ++in.line;
      return kSkipped;
    case ' ':
    case '\t':
    case '\r':
    case '\f':
    case '\0':
      return kSkipped;
    case '*':
      for (;;) {
        c = in.reader.get();
        if (c < 0) return kEndOfText;
        if (c == '\n') ++in.line;
        if (c == '\n' || c == '\r' || c == '\0') return kSkipped;
      }
    case '<':
      token.size = 0;
      token.text[token.size++] = '<';
      for (;;) {
        c = in.reader.get();
        // An unfinished token at the end is dropped: the text simply ends.
        if (c < 0) return kEndOfText;
        token.text[token.size++] = static_cast<char>(c);
        if (c == '>') break;
        if (token.size == kTokenMax) {
          // The byte after a token cut at its limit is lost with the cut,
          // whatever it was.
          in.reader.get();
          return kUnknownToken;
        }
      }
      break;
    default:
      token.text[0] = static_cast<char>(c);
      token.size = 1;
  }
  int code = find_command(token.view());
  return code == kNoCommand ? kUnknownToken : code;
}

bool compile_macro_text(Session& session, const std::string& name) {
  std::unique_ptr<dos::Reader> reader = dos::open_reader(session.env, name, dos::Mode::binary);
  if (!reader) {
    session.console.out("could not open file for read\n");
    return false;
  }
  std::string out_name = name + "ac";
  // An output that is a symbolic link to the text would have the macros
  // renamed over the text they came from: it counts as one that cannot be
  // written. (A hard link is only a name: the rename replaces it.)
  std::string target = session.env.link_target(out_name);
  bool links_to_input =
      target != session.env.resolve(out_name) && session.env.same_file(name, target);
  // Made beside the macro file finally replaced, so that the final rename
  // stays within one file system. The temporary file has one name for
  // every run, so two runs in its directory (make -j) take turns: the lock
  // is held from before that name is cleared until it is renamed or gone.
  std::unique_ptr<dos::Lock> lock;
  dos::OutputFile temp(session.env);
  std::unique_ptr<dos::File> file;
  if (!links_to_input) {
    lock = session.env.lock_directory(dos::output_directory(session.env, out_name));
    if (!lock) {
      reader->close();  // interrupted while waiting; nothing was read
      return false;
    }
    file = temp.open(out_name, std::string(kTempName));
  }
  if (!file) {
    session.console.out("could not open file for write\n");
    reader->close();  // nothing was read, so nothing can have been lost
    return false;
  }
  session.console.out("writing " + out_name + "...\n");

  dos::Writer out(std::move(file), dos::Mode::binary);
  std::string bytes;
  put_word(bytes, kMacroVersion2);
  MacroInput in{*reader};
  MacroToken token;
  std::int64_t macros = 0;
  std::int64_t codes = 0;
  Layout layout = Layout::before_first_macro;
  std::string macro_text;  // the directive of the macro awaiting its name
  bool ok = true;
  auto fail = [&](std::string_view what, std::string_view text) {
    session.console.out("Line " + std::to_string(in.line) + ": ");
    session.console.out(what);
    session.console.out(text);
    session.console.out("\n");
    ok = false;
  };
  // Each item goes out as it is read, once it is known to stand where the
  // layout of a macro file has room for it.
  for (;;) {
    int got = read_macro_token(in, token);
    if (got == kSkipped) continue;
    bool name_directive = false;
    bool macro_directive = false;
    if (got == kUnknownToken) {
      std::string_view t = token.view();
      // The name directive is looked for first: a token holding both is one.
      name_directive = t.find("<name=") != std::string_view::npos;
      macro_directive = !name_directive && t.find("<macro=") != std::string_view::npos;
      if (!name_directive && !macro_directive) {
        fail("unrecognized command: ", t);
        break;
      }
    }
    if (layout == Layout::awaiting_name && !name_directive) {
      fail("macro without a name: ", macro_text);
      break;
    }
    if (got == kEndOfText) break;
    if (name_directive) {
      if (layout != Layout::awaiting_name) {
        fail("misplaced name: ", token.view());
        break;
      }
      put_name_field(bytes, token.view());
      layout = Layout::in_macro;
    } else if (macro_directive) {
      // The letter is the token's eighth byte, whatever its text holds:
      // after "<macro=" and a NUL it is that NUL.
      char letter = token.text[7];
      if (!is_macro_letter(letter)) {
        fail("invalid macro letter: ", token.view());
        break;
      }
      if (macros > 0) put_word(bytes, kEndWord);
      put_word(bytes, letter - 'A');
      ++macros;
      codes = 0;
      macro_text = token.view();
      layout = Layout::awaiting_name;
    } else if (layout == Layout::before_first_macro) {
      fail("command outside a macro: ", token.view());
      break;
    } else if (macros > kMacroMax) {
      fail("too many macro definitions", "");
      break;
    } else if (codes >= kCodeMax) {
      fail("maximum macro length exceeded", "");
      break;
    } else {
      put_word(bytes, got);
      ++codes;
    }
    if (bytes.size() >= kFlushAt) {
      // On a full disk the rest could not be kept anyway; asked to stop,
      // the run stops here.
      if (!out.write(bytes) || session.env.interrupted()) break;
      bytes.clear();
    }
  }
  // The end word closes the last macro. A text of nothing but comments and
  // white space gets one too: the editor expects the 4-byte file.
  if (ok) put_word(bytes, kEndWord);

  // A read error is not the end of the text: a macro file cut short there
  // would replace the good one with less than the user wrote. A run that
  // was asked to stop says nothing more: it just ends, keeping the old file.
  bool read_ok = !reader->failed();
  read_ok = reader->close() && read_ok;
  bool stopped = session.env.interrupted();
  if (!read_ok && !stopped) session.console.out("error reading file\n");
  ok = ok && read_ok;
  if (!stopped) out.write(bytes);
  bool written = out.close();
  stopped = session.env.interrupted();
  if (!written && !stopped) session.console.out("error writing to file\n");
  if (!ok || !written || stopped) return false;
  // Renamed over the old file in one step, never deleted first: if the
  // rename fails, the old macros are still there.
  if (!temp.commit()) {
    if (!session.env.interrupted()) {
      // The temporary file as the user would name it: beside the name
      // given, or beside the link's target.
      std::string dir = target != session.env.resolve(out_name) ? dos::directory_part(target)
                                                                : dos::directory_part(out_name);
      session.console.out("could not rename " + dir + std::string(kTempName) + " to " + out_name +
                          "\n");
    }
    return false;
  }
  return true;
}

}  // namespace mcvt
