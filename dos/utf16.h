// UTF-8 and UTF-16, for a host whose names and console are UTF-16 (Windows)
// while the programs carry every name as UTF-8 bytes, as on POSIX.
//
// UTF-16 names may hold an unpaired surrogate, which no UTF-8 can spell. It
// is carried in the three-byte form a surrogate would have if UTF-8 allowed
// one (0xED 0xA0-0xBF 0x80-0xBF): valid UTF-8 never holds those bytes, so
// such a name stays apart from every other, never turns back into a name
// the file system is asked for, and is shown as U+FFFD.
#ifndef DOS_UTF16_H_
#define DOS_UTF16_H_

#include <optional>
#include <string>
#include <string_view>

namespace dos {

// Appends the UTF-8 bytes of one code point.
void append_utf8(std::string* out, char32_t code_point);

// Every code unit of the UTF-16 text, an unpaired surrogate as above.
std::string utf8_from_utf16(std::u16string_view text);

// The UTF-16 form of well-formed UTF-8, or nothing for any other bytes
// (the carried surrogates included).
std::optional<std::u16string> utf16_from_utf8(std::string_view text);

// What a UTF-16 console shows for the programs' console bytes: UTF-8 as its
// characters, a carried surrogate as U+FFFD, and every other byte as its
// code page 437 glyph, as a DOS screen showed it (0xFA the middle dot,
// 0xFE the small square).
std::u16string utf16_for_console(std::string_view bytes);

// The console bytes for a pipe or a file: unchanged, but for each carried
// surrogate, which becomes the UTF-8 of U+FFFD.
std::string without_carried_surrogates(std::string_view bytes);

}  // namespace dos

#endif  // DOS_UTF16_H_
