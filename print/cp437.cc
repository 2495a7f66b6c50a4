/*
 * Turns code page 437 bytes into UTF-8 and reads UTF-8 back into code points. A single table of
 * 256 glyphs, filled at compile time, serves the first direction, and utf8 encodes its entries one
 * at a time. The decoder accepts malformed input, marking it with U+FFFD, and valid_utf8 encodes
 * that result again to repair a string.
 */
#include "print/cp437.h"

#include "dos/cp437.h"
#include "dos/utf16.h"

namespace print {
namespace {

// The lower half as the PC shows it: ASCII, with pictures for the controls.
// clang-format off
constexpr std::array<char32_t, 128> kLowerGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0x00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 0x10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 0x20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 0x30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 0x40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 0x50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 0x60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 0x70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
};
// clang-format on

}  // namespace

// The upper half is the system's own table, which the console shows too.
constinit const std::array<char32_t, 256> cp437_glyphs = [] {
  std::array<char32_t, 256> glyphs{};
  for (std::size_t b = 0; b < 128; ++b) {
    glyphs[b] = kLowerGlyphs[b];
    glyphs[b + 128] = dos::kCp437Upper[b];
  }
  return glyphs;
}();

std::string utf8(char32_t c) {
  std::string out;
  dos::append_utf8(&out, c);
  return out;
}

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // The cast matters where char is signed: bytes from 0x80 up would otherwise become negative
  // indexes.
  for (char b : bytes) out += utf8(cp437_glyphs[static_cast<unsigned char>(b)]);
  return out;
}

std::u32string decode_utf8(std::string_view bytes) {
  constexpr char32_t replacement = 0xFFFD;
  std::u32string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char lead = byte(i);
    // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF; like stray
    // continuation bytes, they get length 0 and are rejected.
    std::size_t length = lead < 0x80                   ? 1
                         : lead >= 0xC2 && lead < 0xE0 ? 2
                         : lead >= 0xE0 && lead < 0xF0 ? 3
                         : lead >= 0xF0 && lead < 0xF5 ? 4
                                                       : 0;
    char32_t cp = length == 1   ? lead
                  : length == 2 ? lead & 0x1F
                  : length == 3 ? lead & 0x0F
                                : lead & 0x07;
    // The length is checked before any continuation byte is read, so a sequence cut off at the end
    // of the input never reads past it.
    bool ok = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      ok = (byte(i + k) & 0xC0) == 0x80;
      // Each continuation byte adds six bits: E2 98 BA goes from 0x02 to 0x98 to 0x263A.
      cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // The shortest form only, and no surrogates.
    if (ok && length == 3) ok = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
    if (ok && length == 4) ok = cp >= 0x10000 && cp <= 0x10FFFF;
    if (ok) {
      out += cp;
      i += length;
    } else {
      out += replacement;
      // Skipping only one byte keeps a good character after a broken sequence: E2 41 gives U+FFFD
      // and then "A", while a cut-off E2 98 gives two U+FFFD.
      ++i;
    }
  }
  return out;
}

// Well-formed text comes back unchanged; each rejected byte grows to the three bytes of U+FFFD, so
// the result can be longer than the input.
std::string valid_utf8(std::string_view bytes) {
  std::string out;
  for (char32_t cp : decode_utf8(bytes)) out += utf8(cp);
  return out;
}

}  // namespace print
