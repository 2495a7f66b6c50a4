// Expansion: a binary macro file (.MAC) written out as macro text (.M).
#ifndef MCVT_EXPAND_H_
#define MCVT_EXPAND_H_

#include <string>

#include "dos/stream.h"
#include "mcvt/session.h"

namespace mcvt {

// Converts the macro file `name` (lowered, containing ".mac") into the text
// file of the same name without its last two characters. The text is
// written beside that file and put in its place only when the conversion
// succeeded; a failure keeps an existing text file as it was. Prints its
// own messages; returns whether the conversion succeeded.
bool expand_macro_file(Session& session, const std::string& name);

// How writing a macro file's text went.
enum class MacroText {
  expanded,
  damaged,     // the text as far as the file could be read as macros
  unreadable,  // the file did not open, or a read of it failed
};

// Writes the text of the macro file `name`, taken as it is given, into
// `out`, which the caller closes: what the text file would hold, its lines
// ended as `out` ends them. Prints the messages of an expansion.
MacroText write_macro_text(Session& session, const std::string& name, dos::Writer& out);

}  // namespace mcvt

#endif  // MCVT_EXPAND_H_
