/*
 * Checks the glyph conversion, the locale choice and StringConsole's line reading by direct calls,
 * with no other process involved.
 */
#include "dos/console.h"

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace dos {
namespace {

TEST(Console, Cp437GlyphsBecomeUtf8) {
  EXPECT_EQ(cp437_glyphs_to_utf8("\xFE ok \xFA\xFA"), "\xE2\x96\xA0 ok \xC2\xB7\xC2\xB7");
  // 0xFB has no case in the switch, so it must pass unchanged.
  EXPECT_EQ(cp437_glyphs_to_utf8("plain\xFB"), "plain\xFB");
}

TEST(Console, LocaleDecidesUtf8) {
  struct Case {
    const char *all, *ctype, *lang;
    bool utf8;
  } cases[] = {
      {"", "", "en_US.UTF-8", true}, {"", "", "C", false}, {"C", "", "en_US.UTF-8", false},
      {"", "de_DE.utf8", "C", true}, {"", "", "", false},
  };
  for (const auto& c : cases) {
    // All three are set in each round, since a value left from the round before could decide the
    // answer.
    testing_support::set_env("LC_ALL", c.all);
    testing_support::set_env("LC_CTYPE", c.ctype);
    testing_support::set_env("LANG", c.lang);
    EXPECT_EQ(locale_is_utf8(), c.utf8) << c.all << "|" << c.ctype << "|" << c.lang;
  }
  testing_support::unset_env("LC_ALL");
  testing_support::unset_env("LC_CTYPE");
  testing_support::unset_env("LANG");
}

TEST(StringConsole, ReadsLinesThenEnd) {
  StringConsole con("60\nrest");
  std::string line;
  ASSERT_TRUE(con.read_line(&line));
  EXPECT_EQ(line, "60");
  // Text without a final newline still counts as a line; only the call after it reports the end.
  ASSERT_TRUE(con.read_line(&line));
  EXPECT_EQ(line, "rest");
  EXPECT_FALSE(con.read_line(&line));
}

}  // namespace
}  // namespace dos
