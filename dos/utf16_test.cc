/*
 * Checks the conversions between UTF-8 and UTF-16, and the two forms of console output, against
 * tables of exact bytes. A name either survives the trip both ways or is refused with nullopt,
 * while console text is shown or passed on even where it is no UTF-8.
 */
#include "dos/utf16.h"

#include <gtest/gtest.h>

namespace dos {
namespace {

// The last row sits on the edges where UTF-8 grows longer: U+007F takes one byte, U+0080 and
// U+07FF two, U+0800 and U+FFFF three, U+10000 and U+10FFFF four.
TEST(Utf16, WellFormedTextGoesBothWays) {
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"MAMMOTH.DAT", "MAMMOTH.DAT"},
      {u"caf\u00e9 \u20ac", "caf\xC3\xA9 \xE2\x82\xAC"},
      {u"\u0414\u0430\u043d\u043d\u044b\u0435", "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5"},
      {u"\u6587\u4ef6", "\xE6\x96\x87\xE4\xBB\xB6"},
      {u"\U0001F418.txt", "\xF0\x9F\x90\x98.txt"},
      {u"\u007f\u0080\u07ff\u0800\uffff\U00010000\U0010FFFF",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8);
    EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.utf8;
  }
}

TEST(Utf16, UnpairedSurrogatesStayApartAndNameNothing) {
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"a\xD800z", "a\xED\xA0\x80z"},
      {u"\xDFFF", "\xED\xBF\xBF"},
      {u"\xDC00\xD83D", "\xED\xB0\x80\xED\xA0\xBD"},  // the wrong order
      {u"x\xD83D", "x\xED\xA0\xBD"},                  // a high one at the end
  };
  for (const auto& c : cases) {
    std::string utf8 = utf8_from_utf16(c.utf16);
    EXPECT_EQ(utf8, c.utf8);
    // The bytes made one line above must not convert back, since the host would otherwise open a
    // file by them.
    EXPECT_EQ(utf16_from_utf8(utf8), std::nullopt);
    EXPECT_NE(without_carried_surrogates(utf8), utf8);
  }
  EXPECT_EQ(without_carried_surrogates("spl\xED\xA0\x80t \xFE"), "spl\xEF\xBF\xBDt \xFE");
  EXPECT_EQ(utf16_for_console("spl\xED\xA0\x80t"), u"spl\uFFFDt");
}

TEST(Utf16, BytesThatAreNoUtf8NameNothing) {
  for (std::string bad : {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xF0\x80\x80\x80",
                          "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xFE", "\xC3(", "ok\xE9"}) {
    EXPECT_EQ(utf16_from_utf8(bad), std::nullopt) << testing::PrintToString(bad);
    // Bytes that are merely bad UTF-8 pass through untouched; just the carried surrogates are
    // replaced.
    EXPECT_EQ(without_carried_surrogates(bad), bad);
  }
}

// In the row with \xC9\xCD, \xC9 could lead a two-byte sequence, but \xCD cannot continue it, so
// each becomes a glyph of its own.
TEST(Utf16, TheConsoleShowsUtf8AndEveryOtherByteAsADosScreenDid) {
  const struct {
    std::string bytes;
    std::u16string shown;
  } cases[] = {
      {"creating MAMMOTH.001...\r\n", u"creating MAMMOTH.001...\r\n"},
      {"\xFA\xFE", u"\u00B7\u25A0"},
      {"\xFE merges", u"\u25A0 merges"},
      {"caf\xC3\xA9.\xF0\x9F\x90\x98", u"caf\u00e9.\U0001F418"},
      // Code page 437 text that is no UTF-8: \x82 is e acute, \xC9 a frame corner.
      {"caf\x82 \xC9\xCD", u"caf\u00e9 \u2554\u2550"},
      {"\xC3", u"\u251C"},  // a lead byte with nothing after it
      {"\x80\xFF", u"\u00C7\u00A0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_for_console(c.bytes), c.shown) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace dos
