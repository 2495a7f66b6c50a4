/*
 * The key table is checked by sweeping codes through the lookup, then a few entries are followed
 * from code to printed text.
 */
#include "vocab/key_names.h"

#include <gtest/gtest.h>

namespace vocab {
namespace {

TEST(KeyNames, NameExactlyTheListedCodes) {
  // The codes without a name; every other code from 1 to 482 above 255 has
  // one, and below 256 only the seven keys with names of their own.
  auto unnamed = [](int code) {
    return code == 256 || code == 258 || (code >= 260 && code <= 269) || code == 284 ||
           code == 285 || code == 298 || code == 310 || (code >= 312 && code <= 314) ||
           code == 325 || code == 326 || code == 410 || code == 412 || code == 414 ||
           (code >= 455 && code <= 469);
  };
  int named = 0;
  // The sweep runs past both ends of the table and takes in -1, so a lookup that returned the end
  // entry would fail.
  for (int code = -300; code <= 1000; ++code) {
    bool want = code > 255 ? code <= 482 && !unnamed(code)
                           : code == 8 || code == 9 || code == 10 || code == 13 || code == 27 ||
                                 code == 32 || code == 127;
    EXPECT_EQ(find_key_name(code) != nullptr, want) << code;
    if (const KeyName* k = find_key_name(code)) {
      EXPECT_EQ(k->code, code);
      EXPECT_FALSE(k->name.empty());
      ++named;
    }
  }
  // Seven keys below 256 plus 188 above: 256 to 482 is 227 codes, of which 39 are unnamed.
  EXPECT_EQ(named, 195);
  EXPECT_EQ(key_names.back().code, -1);
  EXPECT_EQ(key_names.back().name, "");
}

// Covers names with each modifier and names without one, such as [5], which must print unchanged.
TEST(KeyNames, PrintedWithTheModifierSpeltOut) {
  struct Case {
    int code;
    std::string printed;
  } cases[] = {
      {8, "Backspace"},         {10, "Ctrl Enter"}, {270, "Alt Backspace"},
      {271, "Shift Tab"},       {299, "Alt \\"},    {332, "[5]"},
      {419, "Alt Gray Delete"}, {475, "Shift [5]"}, {454, "[*]"},
  };
  for (const auto& c : cases) {
    const KeyName* k = find_key_name(c.code);
    // ASSERT leaves the test on a missing key, before k is dereferenced.
    ASSERT_NE(k, nullptr) << c.code;
    EXPECT_EQ(printed_name(*k), c.printed) << c.code;
  }
}

}  // namespace
}  // namespace vocab
