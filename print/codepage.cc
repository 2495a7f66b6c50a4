/*
 * Answers for code page 437 alone, lending its shared glyph table uncopied.
 */
#include "print/codepage.h"

#include "print/cp437.h"

namespace print {

bool known_codepage(int number) { return number == 437; }

const std::array<char32_t, 256>& codepage_glyphs(int) { return cp437_glyphs; }

}  // namespace print
