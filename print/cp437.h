// Code page 437, the character set of the IBM PC and of every DOS text the
// editor writes, as Unicode.
#ifndef PRINT_CP437_H_
#define PRINT_CP437_H_

#include <array>
#include <string>
#include <string_view>

namespace print {

// The glyph the PC's display and printers show for each byte. The control
// bytes 0x01 to 0x1F and 0x7F have pictures of their own there (faces,
// card suits, arrows, a house), which are what a help text that holds them
// means; NUL shows as a blank.
extern const std::array<char32_t, 256> cp437_glyphs;

// The UTF-8 bytes of one code point.
std::string utf8(char32_t code_point);

// Code page 437 bytes as UTF-8, each byte as its glyph.
std::string cp437_to_utf8(std::string_view bytes);

// The code points of bytes meant as UTF-8, such as a file name: a byte that
// does not belong to a well-formed sequence comes out as U+FFFD, as does
// each byte of a surrogate, an overlong form or a value beyond U+10FFFF.
std::u32string decode_utf8(std::string_view bytes);

// The same bytes as well-formed UTF-8, made so as decode_utf8 does.
std::string valid_utf8(std::string_view bytes);

}  // namespace print

#endif  // PRINT_CP437_H_
