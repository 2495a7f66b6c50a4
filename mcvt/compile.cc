#include "mcvt/compile.h"

#include <memory>

#include "mcvt/commands.h"
#include "mcvt/macro_format.h"

namespace mcvt {
namespace {

constexpr const char* kTempName = "MCVT___.TMP";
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
  std::unique_ptr<dos::File> file;
  if (!links_to_input) {
    // Made afresh every time: whatever has the name, a file left behind or
    // a link planted there, goes first, so that nothing is written through it.
    session.env.remove_file(kTempName);
    file = session.env.create_new(kTempName);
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
  bool ok = true;
  auto fail = [&](std::string_view what) {
    session.console.out("Line " + std::to_string(in.line) + ": ");
    session.console.out(what);
    session.console.out("\n");
    ok = false;
  };
  // Each item goes out as it is read; nothing checks that the text has the
  // layout expansion writes, so the file follows the text wherever it goes.
  for (;;) {
    int got = read_macro_token(in, token);
    if (got == kEndOfText) break;
    if (got == kSkipped) continue;
    if (got == kUnknownToken) {
      std::string_view t = token.view();
      if (t.find("<name=") != std::string_view::npos) {
        put_name_field(bytes, t);
      } else if (t.find("<macro=") != std::string_view::npos) {
        if (macros > 0) put_word(bytes, kEndWord);
        // A token holding "<macro=" ends with ">" at the earliest after it,
        // so it has an eighth character. No range test: "a" gives 32.
        put_word(bytes, static_cast<unsigned char>(t[7]) - 'A');
        ++macros;
        codes = 0;
      } else {
        fail("unrecognized command: " + std::string(t));
        break;
      }
    } else if (macros > kMacroMax) {
      fail("too many macro definitions");
      break;
    } else if (codes >= kCodeMax) {
      fail("maximum macro length exceeded");
      break;
    } else {
      put_word(bytes, got);
      ++codes;
    }
    if (bytes.size() >= kFlushAt) {
      // On a full disk the rest could not be kept anyway.
      if (!out.write(bytes)) break;
      bytes.clear();
    }
  }
  // The end word closes the last macro. A text of nothing but comments and
  // white space gets one too: the editor expects the 4-byte file.
  if (ok) put_word(bytes, kEndWord);

  // A read error is not the end of the text: a macro file cut short there
  // would replace the good one with less than the user wrote.
  bool read_ok = !reader->failed();
  read_ok = reader->close() && read_ok;
  if (!read_ok) {
    session.console.out("error reading file\n");
    ok = false;
  }
  out.write(bytes);
  if (!out.close()) {
    session.console.out("error writing to file\n");
    ok = false;
  }
  if (!ok) {
    session.env.remove_file(kTempName);
    return false;
  }
  // Renamed over the old file in one step, never deleted first: if the
  // rename fails, the old macros are still there and the new ones are kept
  // in the temporary file.
  if (!session.env.rename_file(kTempName, target)) {
    session.console.out("could not rename MCVT___.TMP to " + out_name + "\n");
    return false;
  }
  return true;
}

}  // namespace mcvt
