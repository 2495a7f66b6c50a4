/*
 * Converts between UTF-16 and UTF-8 so that an unpaired surrogate survives as bytes:
 * utf8_from_utf16 writes it as a three-byte sequence, which strict UTF-8 forbids. The functions
 * that take bytes step through them with decode, which finds a character, such a carried surrogate
 * or a bad byte at each position. They differ in what they do with the last two: refuse the whole
 * text, put something in their place, or keep them.
 */
#include "dos/utf16.h"

#include "dos/cp437.h"

namespace dos {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The lower half of code page 437 is ASCII; its control bytes stay
// controls, as a console takes them.

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c < 0xDC00; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c < 0xE000; }

void append_utf16(std::u16string* out, char32_t c) {
  if (c < 0x10000) {
    *out += static_cast<char16_t>(c);
  } else {
    // For 1F600 hex this leaves F600, whose upper ten bits give D83D and lower ten DE00.
    c -= 0x10000;
    *out += static_cast<char16_t>(0xD800 + (c >> 10));
    *out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

enum class Kind { valid, surrogate, invalid };

struct Decoded {
  Kind kind;
  char32_t code_point;  // for valid
  std::size_t length;   // bytes taken: 1 for an invalid byte
};

// The character that starts at bytes[i]: well-formed UTF-8, a carried
// surrogate, or a byte that begins neither.
Decoded decode(std::string_view bytes, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
  unsigned char b = at(0);
  if (b < 0x80) return {Kind::valid, b, 1};
  // C0 and C1 could only begin overlong forms, and F5 upward only values past 10FFFF; they get 0,
  // as do stray continuation bytes.
  std::size_t len = b >= 0xC2 && b < 0xE0   ? 2
                    : b >= 0xE0 && b < 0xF0 ? 3
                    : b >= 0xF0 && b < 0xF5 ? 4
                                            : 0;
  // Checked before at(k) goes past the lead byte, so a sequence cut short by the end of the text
  // is not read beyond it.
  if (len == 0 || bytes.size() - i < len) return {Kind::invalid, 0, 1};
  // The mask keeps the lead byte's payload: E2 82 AC starts with 2, then grows to 82 and 20AC hex.
  char32_t c = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((at(k) & 0xC0) != 0x80) return {Kind::invalid, 0, 1};
    c = (c << 6) | (at(k) & 0x3F);
  }
  // Refuses overlong forms, such as E0 9F BF for 7FF; two-byte ones are already excluded by the
  // lead byte.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))) {
    return {Kind::invalid, 0, 1};
  }
  if (len == 3 && c >= 0xD800 && c < 0xE000) return {Kind::surrogate, c, 3};
  return {Kind::valid, c, len};
}

}  // namespace

void append_utf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf8_from_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(&out, c);
  }
  return out;
}

std::optional<std::u16string> utf16_from_utf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decode(text, i);
    if (d.kind != Kind::valid) return std::nullopt;
    append_utf16(&out, d.code_point);
    i += d.length;
  }
  return out;
}

std::u16string utf16_for_console(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    Decoded d = decode(bytes, i);
    if (d.kind == Kind::valid) {
      append_utf16(&out, d.code_point);
    } else if (d.kind == Kind::surrogate) {
      out += kReplacement;
    } else {
      // The index cannot go negative: decode takes every byte below 80 hex as valid.
      out += kCp437Upper[static_cast<unsigned char>(bytes[i]) - 0x80];
    }
    i += d.length;
  }
  return out;
}

std::string without_carried_surrogates(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    Decoded d = decode(bytes, i);
    if (d.kind == Kind::surrogate) {
      append_utf8(&out, kReplacement);
    } else {
      // Invalid bytes pass through unchanged, so the result may still not be valid UTF-8.
      out.append(bytes.substr(i, d.length));
    }
    i += d.length;
  }
  return out;
}

}  // namespace dos
