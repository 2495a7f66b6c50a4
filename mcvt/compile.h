// Compilation: macro text (.M) turned back into a binary macro file (.MAC).
#ifndef MCVT_COMPILE_H_
#define MCVT_COMPILE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/stream.h"
#include "mcvt/session.h"

namespace mcvt {

// What read_macro_token gives besides a command code.
inline constexpr int kEndOfText = -1;
inline constexpr int kUnknownToken = -2;  // the token's text is in the token
inline constexpr int kSkipped = -3;       // white space or a comment

// The longest bracketed token, both brackets included.
inline constexpr std::size_t kTokenMax = 30;

// The macro text being read and the number of the line being read, which
// counts the line ends between tokens and in comments only.
struct MacroInput {
  dos::Reader& reader;
  std::int64_t line = 1;
};

struct MacroToken {
  std::array<char, kTokenMax> text{};
  std::size_t size = 0;

  // The token's text as the DOS program's string functions saw it: a NUL
  // read inside the brackets ends it, for the lookup, the directive tests
  // and the message alike.
  std::string_view view() const {
    std::string_view all(text.data(), size);
    return all.substr(0, all.find('\0'));
  }
};

// Reads the next token of the text: its command code, or one of the three
// values above. The token holds the text of every token it returns, a
// command's too.
int read_macro_token(MacroInput& in, MacroToken& token);

// Compiles the macro text `name` (lowered) into the macro file of that name
// followed by "ac", through MCVT___.TMP in that file's directory, which is
// renamed over the macro file only when the whole text compiled. The text
// must have the layout of a macro file: each macro directive, its name
// directive, its commands. Prints its own messages; returns whether the
// macro file was replaced.
bool compile_macro_text(Session& session, const std::string& name);

}  // namespace mcvt

#endif  // MCVT_COMPILE_H_
