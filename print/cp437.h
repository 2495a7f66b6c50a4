// Code page 437, the character set of the IBM PC and of every DOS text the
// editor writes, as Unicode.
#ifndef PRINT_CP437_H_
#define PRINT_CP437_H_

#include <array>
#include <string>

namespace print {

// The glyph the PC's display and printers show for each byte. The control
// bytes 0x01 to 0x1F and 0x7F have pictures of their own there (faces,
// card suits, arrows, a house), which are what a help text that holds them
// means; NUL shows as a blank.
extern const std::array<char32_t, 256> cp437_glyphs;

// The UTF-8 bytes of one code point.
std::string utf8(char32_t code_point);

}  // namespace print

#endif  // PRINT_CP437_H_
