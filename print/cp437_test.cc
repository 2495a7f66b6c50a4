// The code page against the published mapping of code page 437 to Unicode,
// written out here independently of the table in the code: the upper half
// as iconv converts it, the ASCII range as itself, and the pictures of the
// control bytes from the standard glyph list of the PC character set.
#include "print/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 0x00 to 0x1F: NUL shows as a blank, then the faces, suits and arrows.
const char* const low_glyphs[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};

// `printf` of the bytes 0x80 to 0xFF piped through `iconv -f CP437 -t UTF-8`.
const char* const upper_half =
    "ÇüéâäàåçêëèïîìÄÅ"
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    "áíóúñÑªº¿⌐¬½¼¡«»"
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩"
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

TEST(Cp437, EveryByteIsItsPublishedGlyph) {
  std::string expected;
  for (const char* g : low_glyphs) expected += g;
  for (int b = 0x20; b < 0x7F; ++b) expected += static_cast<char>(b);
  expected += "⌂";  // 0x7F, DEL, shows as a house
  expected += upper_half;

  std::string actual;
  for (char32_t cp : print::cp437_glyphs) actual += print::utf8(cp);
  ASSERT_EQ(actual.size(), expected.size());
  // Byte by byte, so that a fault names its code.
  std::size_t at = 0;
  for (int b = 0; b < 256; ++b) {
    std::string glyph = print::utf8(print::cp437_glyphs[static_cast<std::size_t>(b)]);
    EXPECT_EQ(glyph, expected.substr(at, glyph.size())) << "byte 0x" << std::hex << b;
    at += glyph.size();
  }
}

TEST(Cp437, Utf8OfEachLength) {
  EXPECT_EQ(print::utf8(U'A'), "A");
  EXPECT_EQ(print::utf8(U'\u00E9'), "\xC3\xA9");
  EXPECT_EQ(print::utf8(U'\u2500'), "\xE2\x94\x80");
  EXPECT_EQ(print::utf8(U'\U0001F600'), "\xF0\x9F\x98\x80");
}

TEST(Cp437, TextAsUtf8) {
  EXPECT_EQ(print::cp437_to_utf8(""), "");
  EXPECT_EQ(print::cp437_to_utf8("Caf\x82 \xC9\xCD\xBB"), "Café ╔═╗");
  EXPECT_EQ(print::cp437_to_utf8(std::string("\x00\x01", 2)), " ☺");
}

// A name from the system is bytes: what is not well-formed UTF-8 becomes
// U+FFFD a byte, and what is stays as it is.
TEST(Utf8, BadBytesBecomeReplacementCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain.txt", "plain.txt"},
      {"caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x98\x80"},
      {"caf\x82.txt", "caf\uFFFD.txt"},  // a code page 437 name
      {"\xC3", "\uFFFD"},                // cut short at the end
      {"\xC3x", "\uFFFDx"},              // cut short by an ASCII byte
      {"\x80\xBF", "\uFFFD\uFFFD"},      // stray continuation bytes
      {"\xC0\xAF", "\uFFFD\uFFFD"},      // an overlong '/'
      {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xFF", "\uFFFD"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(print::valid_utf8(bytes), text) << testing::PrintToString(bytes);
  }
  EXPECT_EQ(print::decode_utf8("a\xE2\x94\x80\xFF"), (std::u32string{U'a', 0x2500, 0xFFFD}));
}

// Each length at the ends of its range, as code points: the lowest and
// highest of each form, and a name of two-byte letters (Cyrillic).
TEST(Utf8, EachFormDecodesToItsCodePoint) {
  const std::pair<std::string, std::u32string> cases[] = {
      {"\x7F", {0x7F}},
      {"\xC2\x80", {0x80}},
      {"\xC2\xBF", {0xBF}},
      {"\xC3\xBF", {0xFF}},
      {"\xDF\xBF", {0x7FF}},
      {"\xD0\x96\xD1\x83\xD0\xBA.txt", {0x416, 0x443, 0x43A, '.', 't', 'x', 't'}},  // Жук.txt
      {"\xC1\xBF", {0xFFFD, 0xFFFD}},  // an overlong U+007F
      {"\xE0\xA0\x80", {0x800}},
      {"\xEF\xBF\xBF", {0xFFFF}},
      {"\xE0\x9F\xBF", {0xFFFD, 0xFFFD, 0xFFFD}},  // an overlong U+07FF
      {"\xF0\x90\x80\x80", {0x10000}},
      {"\xF4\x8F\xBF\xBF", {0x10FFFF}},
      {"\xF0\x8F\xBF\xBF", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // an overlong U+FFFF
      // Bytes that lead no form, before what would make a whole one.
      {"\xF5\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xF9\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"\x81\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xC1\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
  };
  for (const auto& [bytes, points] : cases) {
    EXPECT_EQ(print::decode_utf8(bytes), points) << testing::PrintToString(bytes);
  }
}

}  // namespace
