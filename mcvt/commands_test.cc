#include "mcvt/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/mem_env.h"
#include "testing/testing.h"

namespace mcvt {
namespace {

using testing_support::bytes_equal;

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
    if (name.empty()) {
      empty.push_back(code);
      continue;
    }
    EXPECT_EQ(name.front(), '<') << code;
    EXPECT_EQ(name.back(), '>') << code;
    if (!distinct.insert(name).second) repeated.push_back(code);
  }
  std::vector<int> want_empty;
  for (int code = 330; code <= 355; ++code) want_empty.push_back(code);
  EXPECT_EQ(empty, want_empty);
  EXPECT_EQ(repeated, (std::vector<int>{417, 418, 419, 420, 421, 422, 423, 424, 425}));
  EXPECT_EQ(longest, 23u);
  // Each repeat names the code listed for it, and nothing else repeats.
  const int earlier[] = {368, 376, 299, 257, 258, 259, 260, 261, 262};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(command_name(417 + i), command_name(earlier[i]));
}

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
    int first = 0;
    while (command_name(first) != name) ++first;
    EXPECT_EQ(find_command(name), first) << name;
    // Only the repeated names have an earlier holder.
    EXPECT_EQ(first < code, code >= 417 && code <= 425) << name;
  }
}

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
    if (b > 32 && b < 127 && b != 42 && b != 60 && b != 62) continue;
    EXPECT_EQ(find_command(std::string(1, static_cast<char>(b))), kNoCommand) << b;
  }
}

std::vector<std::string> chart_names() {
  std::vector<std::string> names;
  for (std::int16_t code : chart_order()) names.emplace_back(command_name(code));
  return names;
}

TEST(ChartOrder, SortedDownTheColumnsWithTheOneExchange) {
  std::vector<std::string> rows = chart_names();
  ASSERT_EQ(rows.size(), 141u);
  // Read back column by column, as the names were placed.
  std::vector<std::string> columns;
  for (int col = 0; col < 3; ++col) {
    for (int row = 0; row < 47; ++row) columns.push_back(rows[row * 3 + col]);
  }
  std::vector<std::string> want = columns;
  auto file = std::find(want.begin(), want.end(), "<write file>");
  auto block = std::find(want.begin(), want.end(), "<write block>");
  ASSERT_NE(file, want.end());
  ASSERT_NE(block, want.end());
  std::iter_swap(file, block);
  EXPECT_TRUE(std::is_sorted(want.begin(), want.end()));
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), 141u);

  std::vector<std::string> last_five(columns.end() - 5, columns.end());
  EXPECT_EQ(last_five,
            (std::vector<std::string>{"<write all files>", "<write file>", "<write block>",
                                      "<write macros>", "<zoom current window>"}));
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3),
            (std::vector<std::string>{"<*>", "<find next>", "<ruler>"}));
  EXPECT_EQ(std::vector<std::string>(rows.end() - 3, rows.end()),
            (std::vector<std::string>{"<find close mate>", "<right>", "<zoom current window>"}));
  // Byte order, not letter order.
  auto at = [&](const char* n) { return std::find(columns.begin(), columns.end(), n); };
  EXPECT_LT(at("<ASCII chart>"), at("<access menus>"));
  EXPECT_LT(at("<copy/append>"), at("<copy>"));
  EXPECT_LT(at("<left angle>"), at("<left>"));
  EXPECT_LT(at("<set justify width>"), at("<set justify>"));
}

TEST(ChartOrder, HoldsTheTypableNamesOnly) {
  std::set<int> codes(chart_order().begin(), chart_order().end());
  std::set<int> want = {9, 12, 32, 42, 60, 62};
  for (int code = 257; code <= 416; ++code) {
    if (!command_name(code).empty() && code != 276 && code != 277) want.insert(code);
  }
  for (int code = 426; code <= 428; ++code) want.insert(code);
  EXPECT_EQ(codes, want);
}

TEST(ChartText, FiftyLinesInThreeColumns) {
  std::string text = chart_text();
  std::vector<std::string> lines;
  std::istringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  ASSERT_EQ(text.back(), '\n');
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], std::string(16, ' ') + "TAVRO Text Editor: Macro Command Strings");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "<*>                     <find next>             <ruler>");
  EXPECT_EQ(lines[49], "<find close mate>       <right>                 <zoom current window>");
  std::vector<std::string> names = chart_names();
  for (std::size_t row = 0; row < 47; ++row) {
    const std::string& line = lines[row + 3];
    const std::string& third = names[row * 3 + 2];
    EXPECT_EQ(line.size(), 48 + third.size()) << line;
    EXPECT_EQ(line.substr(0, names[row * 3].size()), names[row * 3]);
    EXPECT_EQ(line.substr(24, names[row * 3 + 1].size()), names[row * 3 + 1]);
    EXPECT_EQ(line.substr(48), third);
  }
}

TEST(WriteCommandChart, WritesChartTxtWithDosLineEnds) {
  dos::MemEnv env;
  env.put("chart.txt", "an old chart that is much longer than nothing");
  dos::StringConsole console;
  Session session{env, console};
  ASSERT_TRUE(write_command_chart(session));
  EXPECT_EQ(console.out_text(), "");
  // The existing file of another case is the one rewritten.
  EXPECT_EQ(env.get("CHART.TXT"), std::nullopt);
  EXPECT_TRUE(bytes_equal(testing_support::dos_text(chart_text()), *env.get("chart.txt")));
}

TEST(WriteCommandChart, ReportsWhatWentWrong) {
  struct Case {
    const char* what;
    void (*setup)(dos::MemEnv&);
    std::string message;
  } cases[] = {
      {"directory", [](dos::MemEnv& e) { e.add_directory("CHART.TXT"); },
       "could not open for write: CHART.TXT\n"},
      {"full disk", [](dos::MemEnv& e) { e.set_space(100); }, "could not write to: CHART.TXT\n"},
      {"close", [](dos::MemEnv& e) { e.fail_closes(true); }, "could not write to: CHART.TXT\n"},
  };
  for (const auto& c : cases) {
    dos::MemEnv env;
    c.setup(env);
    dos::StringConsole console;
    Session session{env, console};
    EXPECT_FALSE(write_command_chart(session)) << c.what;
    EXPECT_EQ(console.out_text(), c.message) << c.what;
    EXPECT_EQ(console.err_text(), "");
  }
}

}  // namespace
}  // namespace mcvt
