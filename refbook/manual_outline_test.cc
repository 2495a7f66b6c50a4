#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/mem_env.h"
#include "dos/output_file.h"
#include "print/cp437.h"
#include "refbook/manual_pdf.h"
#include "refbook/refbook.h"
#include "testing/testing.h"

namespace {

// The lines of each printed page of a MANUAL.REF, CR LF and form feeds
// taken off.
std::vector<std::vector<std::string>> printed_pages(const std::string& manual) {
  std::vector<std::vector<std::string>> pages(1);
  std::string line;
  for (char c : manual) {
    if (c == '\r') continue;
    if (c == '\n') {
      pages.back().push_back(line);
      line.clear();
    } else if (c == '\f') {
      if (!line.empty()) pages.back().push_back(line);
      line.clear();
      pages.emplace_back();
    } else {
      line += c;
    }
  }
  if (pages.back().empty()) pages.pop_back();
  return pages;
}

// The outline that refbook --pdf gives the PDF, and the manual it was made
// from.
struct Built {
  std::vector<print::OutlineEntry> outline;
  std::vector<std::vector<std::string>> pages;
};

Built build(dos::MemEnv& env, const std::string& length) {
  dos::StringConsole console(length + "\n");
  Built built;
  int status = refbook::run_refbook({}, env, console,
                                    [&](const refbook::ManualMap& map, dos::OutputFile& manual) {
                                      built.outline = refbook::manual_outline(map);
                                      return manual.commit() ? 0 : 1;
                                    });
  EXPECT_EQ(status, 0) << console.err_text();
  built.pages = printed_pages(*env.get("MANUAL.REF"));
  return built;
}

// Each entry leads to the very line its title is printed on.
void expect_at_their_lines(const Built& built) {
  ASSERT_FALSE(built.outline.empty());
  for (const print::OutlineEntry& entry : built.outline) {
    SCOPED_TRACE(entry.title + " on page " + std::to_string(entry.page + 1) + ", line " +
                 std::to_string(entry.line + 1));
    ASSERT_LT(entry.page, built.pages.size());
    const std::vector<std::string>& page = built.pages[entry.page];
    // A part that begins a page leads to its top, above its first text.
    if (entry.line == 0) continue;
    ASSERT_LT(entry.line, page.size());
    EXPECT_NE(print::cp437_to_utf8(page[entry.line]).find(entry.title), std::string::npos)
        << page[entry.line];
  }
}

// Section headings hold the topics of the commands after them; a command's
// topic before any heading, the title page, the side documents and the
// contents stand alone. Each leads to its own line, on later pages too.
TEST(ManualOutline, TopicsNestUnderTheirHeadingAtTheirLines) {
  dos::MemEnv env;
  env.put("LICENSE.DOC", "the licence\n");
  std::string help =
      "!Early,300\nEarly Bird\nbefore any heading\n"
      "!Moving About\n\n  Moving About\nhow to move\n"
      "!Up,257\nUp\none line up\n"
      "!Down,258\n" +
      std::string(7, '\n') + "Down\none line down\n" + std::string(10, 'x') + "\n" +
      "!Editing\nEditing\n|\n"
      "!Delete,266\nDelete\nthe character\n";
  env.put("ONLINE.HLP", help);
  Built built = build(env, "20");
  std::vector<std::pair<std::string, int>> levels;
  for (const print::OutlineEntry& entry : built.outline)
    levels.emplace_back(entry.title, entry.level);
  EXPECT_EQ(levels, (std::vector<std::pair<std::string, int>>{{"Title Page", 0},
                                                              {"LICENSE.DOC", 0},
                                                              {"Table of Contents", 0},
                                                              {"Early Bird", 0},
                                                              {"Moving About", 0},
                                                              {"Up", 1},
                                                              {"Down", 1},
                                                              {"Editing", 0},
                                                              {"Delete", 1}}));
  expect_at_their_lines(built);
  // The help begins below its page header, and Down and Delete begin
  // pages of their own: Down is pushed over by the page length, Delete by
  // the bar.
  std::size_t early = 3, down = 6, del = 8;
  EXPECT_EQ(built.outline[early].line, 4u);
  EXPECT_EQ(built.outline[down].page, built.outline[early].page + 1);
  EXPECT_EQ(built.outline[down].line, 6u);
  EXPECT_EQ(built.outline[del].page, built.outline[down].page + 1);
  EXPECT_EQ(built.outline[del].line, 4u);
}

// The sample manual at two page lengths: every topic where its title is
// printed, every command's topic held by a heading.
TEST(ManualOutline, TheSampleManual) {
  for (const char* length : {"20", "60"}) {
    SCOPED_TRACE(std::string(length) + " lines");
    dos::MemEnv env;
    for (const auto& e : std::filesystem::directory_iterator(SAMPLE_DIR)) {
      env.put(e.path().filename().string(), *testing_support::read_file(e.path()));
    }
    Built built = build(env, length);
    expect_at_their_lines(built);
    std::string help = *env.get("ONLINE.HLP");
    int commands = 0, headings = 0;
    for (std::size_t at = 0; at != std::string::npos; at = help.find("\n!", at + 1)) {
      std::size_t start = at == 0 ? 0 : at + 1;
      std::string header = help.substr(start, help.find('\n', start) - start);
      ++(header.find(',') != std::string::npos ? commands : headings);
    }
    int nested = 0;
    for (const print::OutlineEntry& entry : built.outline) nested += entry.level;
    EXPECT_GT(commands, 0);
    EXPECT_EQ(nested, commands);
    EXPECT_EQ(built.outline.size(), static_cast<std::size_t>(6 + commands + headings));
  }
}

}  // namespace
