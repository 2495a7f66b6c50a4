/*
 * The name table is checked in both directions, from code to name and from name back to code.
 * Hand-picked cases pin exact spellings, while sweeps over the whole code range check brackets,
 * gaps, repeats and the round trip. Command names repeat, so a lookup need not return the code it
 * started from, and the expected codes allow for that.
 */
#include "vocab/commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vocab {
namespace {

// Printable characters name themselves, except space, *, < and >, which get bracketed names. Most
// other codes are written as a bracketed decimal number, such as <127>.
TEST(CommandName, CharacterCodesFollowTheirRules) {
  struct Case {
    int code;
    std::string name;
  } cases[] = {
      {0, ""},
      {1, "<1>"},
      {8, "<8>"},
      {9, "<tab>"},
      {10, ""},
      {11, "<11>"},
      {12, "<formfeed>"},
      {13, ""},
      {14, "<14>"},
      {31, "<31>"},
      {32, "<space>"},
      {33, "!"},
      {41, ")"},
      {42, "<*>"},
      {43, "+"},
      {59, ";"},
      {60, "<left angle>"},
      {61, "="},
      {62, "<right angle>"},
      {63, "?"},
      {65, "A"},
      {97, "a"},
      {126, "~"},
      {127, "<127>"},
      {200, "<200>"},
      {255, "<255>"},
      {256, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(command_name(c.code), c.name) << "code " << c.code;
}

// The cases sit on both sides of the gap: 329 is the last name before it and 356 the first after
// it. From 417 to 425 names come round again, so 420 is <up> just like 257.
TEST(CommandName, CommandCodesAtTheEdgesOfTheirRuns) {
  struct Case {
    int code;
    std::string name;
  } cases[] = {
      {257, "<up>"},
      {263, "<enter>"},
      {271, "<write block>"},
      {276, "<no command>"},
      {277, "<noop>"},
      {278, "<ASCII chart>"},
      {291, "<delete to EOL>"},
      {294, "<delete to SOL>"},
      {296, "<DOS command>"},
      {329, "<page right>"},
      {330, ""},
      {355, ""},
      {356, "<read print params>"},
      {357, "<set/save print params>"},
      {387, "<toggle visible spaces>"},
      {402, "<write file>"},
      {416, "<wait for key>"},
      {417, "<cut/append>"},
      {418, "<copy/append>"},
      {419, "<window edge toggle>"},
      {420, "<up>"},
      {425, "<pgdn>"},
      {426, "<ruler>"},
      {428, "<time>"},
  };
  for (const auto& c : cases) EXPECT_EQ(command_name(c.code), c.name) << "code " << c.code;
}

TEST(CommandName, ShapeOfTheCommandRange) {
  std::set<std::string> distinct;
  std::vector<int> empty, repeated;
  std::size_t longest = 0;
  for (int code = 257; code <= kLastCommandCode; ++code) {
    std::string name(command_name(code));
    longest = std::max(longest, name.size());
    // Nameless codes are set aside here because front() and back() need a non-empty name.
    if (name.empty()) {
      empty.push_back(code);
      continue;
    }
    EXPECT_EQ(name.front(), '<') << code;
    EXPECT_EQ(name.back(), '>') << code;
    // insert reports false for a name already seen, so the later code of a pair is recorded and
    // not the first.
    if (!distinct.insert(name).second) repeated.push_back(code);
  }
  std::vector<int> want_empty;
  for (int code = 330; code <= 355; ++code) want_empty.push_back(code);
  EXPECT_EQ(empty, want_empty);
  EXPECT_EQ(repeated, (std::vector<int>{417, 418, 419, 420, 421, 422, 423, 424, 425}));
  // The length of <set/save print params>, brackets included; a longer name added to the table
  // fails here.
  EXPECT_EQ(longest, 23u);
  // Each repeat names the code listed for it, and nothing else repeats.
  const int earlier[] = {368, 376, 299, 257, 258, 259, 260, 261, 262};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(command_name(417 + i), command_name(earlier[i]));
}

// Repeated names expect their earlier code: <up> gives 257 and not 420, <cut/append> gives 368 and
// not 417.
TEST(FindCommand, FindsTheCodeOfEachName) {
  struct Case {
    std::string token;
    int code;
  } cases[] = {
      {"<up>", 257},
      {"<pgdn>", 262},
      {"a", 97},
      {"A", 65},
      {"!", 33},
      {"~", 126},
      {"=", 61},
      {"<*>", 42},
      {"<space>", 32},
      {"<tab>", 9},
      {"<formfeed>", 12},
      {"<left angle>", 60},
      {"<right angle>", 62},
      {"<1>", 1},
      {"<255>", 255},
      {"<cut/append>", 368},
      {"<copy/append>", 376},
      {"<window edge toggle>", 299},
      {"<time>", 428},
      {"<set/save print params>", 357},
  };
  for (const auto& c : cases) EXPECT_EQ(find_command(c.token), c.code) << c.token;
}

TEST(FindCommand, TheLowestCodeWinsAndEveryNameComesBack) {
  for (int code = 0; code <= kLastCommandCode; ++code) {
    std::string_view name = command_name(code);
    if (name.empty()) continue;
    // The scan ends at code at the latest, since that code has the name. For 417 it stops at 368,
    // so first < code holds, as it must for 417 to 425 alone.
    int first = 0;
    while (command_name(first) != name) ++first;
    EXPECT_EQ(find_command(name), first) << name;
    // Only the repeated names have an earlier holder.
    EXPECT_EQ(first < code, code >= 417 && code <= 425) << name;
  }
}

// Matching is exact in case, spacing and digits. Numbers are refused where the code has another
// name or none: 42 is <*>, 32 is <space>, and 10 has no name. Two names run together or a missing
// bracket also fail.
TEST(FindCommand, RejectsWhatIsNoName) {
  const std::string rejected[] = {
      "<0>",  "<10>",  "<13>",      "<32>",        "<256>",      "<UP>",   ">",
      "<Up>", "<up >", "up",        "<>",          "<",          "<01>",   "<42>",
      "*",    " ",     "<macro=A>", "<name=demo>", "<up><down>", "<enter",
  };
  for (const auto& t : rejected) EXPECT_EQ(find_command(t), kNoCommand) << t;
  EXPECT_EQ(find_command(""), kNoCommand);
  // Bytes that have a code of their own are found only by their bracketed
  // name, if they have one at all.
  for (int b = 0; b < 256; ++b) {
    // Skips the printable characters that are their own names. The codes 42, 60 and 62 stay in,
    // because a bare *, < or > must not be found.
    if (b > 32 && b < 127 && b != 42 && b != 60 && b != 62) continue;
    EXPECT_EQ(find_command(std::string(1, static_cast<char>(b))), kNoCommand) << b;
  }
}

}  // namespace
}  // namespace vocab
