// Where the font of a PDF comes from: the one carried in the program, a
// font file, or (on Linux) an installed family.
#ifndef PRINT_FONT_SOURCE_H_
#define PRINT_FONT_SOURCE_H_

#include <optional>
#include <string>

#include "dos/env.h"
#include "print/truetype.h"

namespace print {

// True when --font names a file rather than a family: it holds a path
// separator or ends in .ttf, in any case.
bool names_font_file(const std::string& font);

// The font of that file, read through env; *reason says why there is none.
std::optional<TrueTypeFont> load_font_file(dos::Env& env, const std::string& path,
                                           std::string* reason);

}  // namespace print

#endif  // PRINT_FONT_SOURCE_H_
