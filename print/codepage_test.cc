#include "print/codepage.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "print/cp437.h"

namespace {

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

#ifndef _WIN32
// The character the C library's converter gives a byte of the code page;
// nothing for a byte it holds to have none.
class Converter {
 public:
  explicit Converter(int codepage)
      : cd_(iconv_open("UTF-32LE", ("CP" + std::to_string(codepage)).c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<char32_t> character(unsigned char byte) {
    char in = static_cast<char>(byte);
    unsigned char out[4] = {};
    char* in_at = &in;
    char* out_at = reinterpret_cast<char*>(out);
    std::size_t in_left = 1, out_left = sizeof out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
      EXPECT_EQ(errno, EILSEQ) << "a byte that is neither a character nor refused";
      return std::nullopt;
    }
    EXPECT_EQ(out_left, 0u) << "one byte is one character";
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
  }

 private:
  iconv_t cd_;
};

// Every printable byte of every code page is the character the system's
// converter gives it; a byte the code page leaves empty shows the
// replacement character. The converter takes the bytes below 0x20 and 0x7F
// for ASCII's controls, where the PC shows pictures: those are checked
// below.
TEST(Codepage, EveryPrintableByteAsTheSystemConvertsIt) {
  for (int codepage : print::known_codepages()) {
    SCOPED_TRACE("code page " + std::to_string(codepage));
    Converter converter(codepage);
    ASSERT_TRUE(converter.ok()) << "the C library has no converter for it";
    const std::array<char32_t, 256>& glyphs = print::codepage_glyphs(codepage);
    int empty = 0;
    for (unsigned b = 0x20; b < 0x100; ++b) {
      if (b == 0x7F) continue;
      std::optional<char32_t> want = converter.character(static_cast<unsigned char>(b));
      if (!want) ++empty;
      EXPECT_EQ(static_cast<unsigned>(glyphs[b]), static_cast<unsigned>(want.value_or(0xFFFD)))
          << "byte " << hex(b);
    }
    // Only 857 and 869 have bytes without a character.
    EXPECT_EQ(empty, codepage == 857 ? 3 : codepage == 869 ? 9 : 0);
  }
}
#else
// The Windows build holds the same tables as the system's own converter;
// a byte the code page leaves empty, which Windows passes on as a C1
// control (or refuses), shows the replacement character.
TEST(Codepage, EveryPrintableByteAsWindowsConvertsIt) {
  for (int codepage : print::known_codepages()) {
    SCOPED_TRACE("code page " + std::to_string(codepage));
    const std::array<char32_t, 256>& glyphs = print::codepage_glyphs(codepage);
    for (unsigned b = 0x20; b < 0x100; ++b) {
      if (b == 0x7F) continue;
      char in = static_cast<char>(b);
      wchar_t out[4] = {};
      int n =
          ::MultiByteToWideChar(static_cast<UINT>(codepage), MB_ERR_INVALID_CHARS, &in, 1, out, 4);
      char32_t want = n == 1 && !(out[0] >= 0x80 && out[0] < 0xA0) ? out[0] : 0xFFFD;
      EXPECT_EQ(static_cast<unsigned>(glyphs[b]), static_cast<unsigned>(want)) << "byte " << hex(b);
    }
  }
}
#endif

// The control bytes show the PC's pictures in every code page, as in 437,
// and no two code pages are alike.
TEST(Codepage, ThePicturesOfTheControlBytesAreThePcs) {
  const std::array<char32_t, 256>& cp437 = print::cp437_glyphs;
  std::vector<std::array<char32_t, 256>> seen;
  for (int codepage : print::known_codepages()) {
    SCOPED_TRACE("code page " + std::to_string(codepage));
    const std::array<char32_t, 256>& glyphs = print::codepage_glyphs(codepage);
    for (unsigned b = 0; b < 0x80; ++b) {
      if (b < 0x20 || b == 0x7F) {
        EXPECT_EQ(glyphs[b], cp437[b]) << "byte " << hex(b);
      }
    }
    for (const auto& other : seen) EXPECT_NE(glyphs, other);
    seen.push_back(glyphs);
  }
  EXPECT_EQ(print::codepage_glyphs(437), cp437);
  EXPECT_EQ(cp437[0x01], U'\u263A');
  EXPECT_EQ(cp437[0x7F], U'\u2302');
}

TEST(Codepage, TheCodePagesTaken) {
  EXPECT_EQ(std::vector<int>(print::known_codepages().begin(), print::known_codepages().end()),
            (std::vector<int>{437, 850, 852, 855, 857, 860, 861, 863, 865, 866, 869}));
  for (int codepage : print::known_codepages()) EXPECT_TRUE(print::known_codepage(codepage));
  // Others, the Windows code pages among them, are not known, and show as
  // 437.
  for (int codepage : {0, -437, 1252, 858, 862, 864, 437000}) {
    EXPECT_FALSE(print::known_codepage(codepage)) << codepage;
    EXPECT_EQ(print::codepage_glyphs(codepage), print::cp437_glyphs) << codepage;
  }
}

// A word of each script as its readers write it, whatever converter the
// system has.
TEST(Codepage, WordsOfEachScript) {
  const struct {
    int codepage;
    std::string bytes;
    std::string utf8;
  } words[] = {
      {850, "\x90t\x82", "\u00C9t\u00E9"},  // Été
      {852,
       "\x9D\xA2"
       "d\xAB",
       "\u0141\u00F3"
       "d\u017A"},                                                                // Łódź
      {855, "\xD3\xB7\xE1", "\u041C\u0438\u0440"},                                // Мир
      {857, "\x98\x9F", "\u0130\u015F"},                                          // İş
      {865, "\x92r\x9B", "\u00C6r\u00F8"},                                        // Ærø
      {866, "\x8F\xE0\xA8\xA2\xA5\xE2", "\u041F\u0440\u0438\u0432\u0435\u0442"},  // Привет
      {869, "\xA4\xE2\x9E\xE7\xD6", "\u0391\u03B8\u03AE\u03BD\u03B1"},            // Αθήνα
  };
  for (const auto& word : words) {
    std::string got;
    for (char c : word.bytes) {
      got += print::utf8(print::codepage_glyphs(word.codepage)[static_cast<unsigned char>(c)]);
    }
    EXPECT_EQ(got, word.utf8) << word.codepage;
  }
}

}  // namespace
