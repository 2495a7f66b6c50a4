/*
 * Checks the macro command chart at three stages: the order of its codes, the text laid out from
 * them, and the file written from that text. The order and layout tests compare against names
 * looked up through the chart's own code list, with a few literal rows to pin the result. The file
 * tests run against an in-memory environment and a console that records its output, so each
 * failure can be matched to its exact message.
 */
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
    // Undoes the row-by-row order: with 47 rows, column 1 row 0 is at index 1 of the chart and
    // lands at index 47 here.
    for (int row = 0; row < 47; ++row) columns.push_back(rows[row * 3 + col]);
  }
  std::vector<std::string> want = columns;
  auto file = std::find(want.begin(), want.end(), "<write file>");
  auto block = std::find(want.begin(), want.end(), "<write block>");
  // Both names must be found before the swap, since exchanging through an end iterator is
  // undefined.
  ASSERT_NE(file, want.end());
  ASSERT_NE(block, want.end());
  std::iter_swap(file, block);
  EXPECT_TRUE(std::is_sorted(want.begin(), want.end()));
  // The sort check accepts equal neighbours, so distinctness needs its own test.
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
  // Capital 'S' (0x53) sorts before 'c' (0x63); in the next pairs a slash or a space sorts before
  // '>' (0x3E), which puts the longer name first.
  EXPECT_LT(at("<ASCII chart>"), at("<access menus>"));
  EXPECT_LT(at("<copy/append>"), at("<copy>"));
  EXPECT_LT(at("<left angle>"), at("<left>"));
  EXPECT_LT(at("<set justify width>"), at("<set justify>"));
}

TEST(ChartOrder, HoldsTheTypableNamesOnly) {
  std::set<int> codes(chart_order().begin(), chart_order().end());
  std::set<int> want = {9, 12, 32, 42, 60, 62};
  // Stops at 416 because 417 to 425 repeat earlier names; the three codes after them are added
  // separately.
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
  // getline yields the same 50 lines with or without a final newline, so the last byte is checked
  // on its own.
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
    // Two columns padded to 24 put the third at offset 48, and its names carry no trailing spaces.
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
    // A plain function pointer, so the setup lambdas cannot capture; the environment is passed in.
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
    // Runs before the write so that the fault is already in place. The 100 bytes of space are
    // fewer than the chart needs, yet the open still succeeds, hence the write message rather than
    // the open one.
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
