#include "print/text_pages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Pages = std::vector<std::vector<std::string>>;

// The pages of a text fed in pieces of `chunk` bytes, so that line ends and
// page ends also fall across two reads.
Pages pages_of(const std::string& text, std::size_t chunk = 3, std::size_t max_lines = 0,
               std::size_t wrap = 0, bool cr_ends_lines = false) {
  std::size_t pos = 0;
  print::PageReader reader(
      [&](char* buf, std::size_t n) -> std::ptrdiff_t {
        std::size_t k = std::min({n, chunk, text.size() - pos});
        std::memcpy(buf, text.data() + pos, k);
        pos += k;
        return static_cast<std::ptrdiff_t>(k);
      },
      print::PageLayout{
          .max_lines = max_lines, .wrap_columns = wrap, .cr_ends_lines = cr_ends_lines});
  Pages pages;
  print::TextPage page;
  while (reader.next(&page)) pages.push_back(page.lines);
  EXPECT_FALSE(reader.failed());
  return pages;
}

// A text and the pages, each a list of its lines, that it must give.
struct PageCase {
  const char* what;
  std::string text;
  Pages pages;
};

TEST(PageReader, CutsPagesAndLinesAsAPrinterDoes) {
  const PageCase cases[] = {
      {"empty text", "", {}},
      {"CR LF and lone LF end lines", "a\r\nb\nc\r\n", {{"a", "b", "c"}}},
      {"a last line without its end", "a\r\nb", {{"a", "b"}}},
      // refbook's pages: the form feed follows the last line end, and the
      // next page begins with the line that holds it.
      {"form feed after a line end", "a\r\n\fb\r\n\f", {{"a"}, {"b"}}},
      {"form feed inside a line ends it", "ab\fcd", {{"ab"}, {"cd"}}},
      {"empty pages between form feeds", "\f\f", {{}, {}}},
      {"empty lines count", "\r\n\r\nx\r\n", {{"", "", "x"}}},
      {"an LF after the form feed is an empty line", "a\f\r\n", {{"a"}, {""}}},
      {"Ctrl-Z ends the text", "a\r\nb\x1A\fmore\r\n", {{"a", "b"}}},
      {"Ctrl-Z right after a page", "a\f\x1A", {{"a"}}},
      {"tabs to multiples of 8",
       "\tx\nabcdefg\ty\nabcdefgh\tz\n",
       {{"        x", "abcdefg y", "abcdefgh        z"}}},
      {"a last line of tabs only", "a\r\n\t\t", {{"a", std::string(16, ' ')}}},
      {"other bytes as they are",
       std::string("\x01\xB3\xFF\x00\x7F", 5) + "\n",
       {{std::string("\x01\xB3\xFF\x00\x7F", 5)}}},
  };
  for (const PageCase& c : cases) {
    EXPECT_EQ(pages_of(c.text), c.pages) << c.what;
    EXPECT_EQ(pages_of(c.text, 1 << 20), c.pages) << c.what << ", in one read";
  }
}

// Lines "1" to "n", each ended by CR LF.
std::string numbered(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += std::to_string(i) + "\r\n";
  return text;
}

std::vector<std::string> numbered_lines(int from, int to) {
  std::vector<std::string> lines;
  for (int i = from; i <= to; ++i) lines.push_back(std::to_string(i));
  return lines;
}

TEST(PageReader, ALongPageGoesOnOverPagesOfTheLimit) {
  const PageCase cases[] = {
      {"shorter than the limit", numbered(1, 3), {numbered_lines(1, 3)}},
      {"one line over", numbered(1, 5), {numbered_lines(1, 4), {"5"}}},
      {"twice the limit", numbered(1, 8), {numbered_lines(1, 4), numbered_lines(5, 8)}},
      // A form feed right at the cut ends the page that was cut, not an
      // empty one.
      {"form feed at the cut",
       numbered(1, 4) + "\f" + numbered(5, 5),
       {numbered_lines(1, 4), {"5"}}},
      {"form feed at the end", numbered(1, 4) + "\f", {numbered_lines(1, 4)}},
      {"empty page after the cut", numbered(1, 4) + "\f\f", {numbered_lines(1, 4), {}}},
      {"empty line after the cut", numbered(1, 4) + "\r\n\f", {numbered_lines(1, 4), {""}}},
      {"form feed before the limit",
       numbered(1, 2) + "\f" + numbered(3, 7),
       {numbered_lines(1, 2), numbered_lines(3, 6), {"7"}}},
      {"Ctrl-Z at the cut", numbered(1, 4) + "\x1A" + numbered(5, 5), {numbered_lines(1, 4)}},
  };
  for (const PageCase& c : cases) {
    EXPECT_EQ(pages_of(c.text, 3, 4), c.pages) << c.what;
    EXPECT_EQ(pages_of(c.text, 1 << 20, 4), c.pages) << c.what << ", in one read";
  }
}

// A CR that no LF follows starts the line over: the row holds its strikes,
// each from the first column, separated by a CR.
TEST(PageReader, ALoneCrStrikesOverTheLine) {
  const PageCase cases[] = {
      {"underlined", "Name\r____\r\n", {{"Name\r____"}}},
      {"struck twice", "ab\rcd\ref\n", {{"ab\rcd\ref"}}},
      {"tabs count from the start again", "ab\tc\r\tx\n", {{"ab      c\r        x"}}},
      {"a CR at the start of a line strikes nothing", "\rab\r\r\n", {{"ab"}}},
      {"CRs in a row are one", "ab\r\r\rcd\n", {{"ab\rcd"}}},
      {"a CR before a form feed", "ab\r\fcd\n", {{"ab"}, {"cd"}}},
      {"a CR at the end of the text", "a\nb\r", {{"a", "b"}}},
      {"CR CR LF", "ab\r\r\n", {{"ab"}}},
  };
  for (const PageCase& c : cases) {
    EXPECT_EQ(pages_of(c.text), c.pages) << c.what;
    EXPECT_EQ(pages_of(c.text, 1 << 20), c.pages) << c.what << ", in one read";
  }
  print::TextPage struck{.lines = {"Name\r________", "abc"}, .continued = {}};
  EXPECT_EQ(struck.columns(), 8u);
}

TEST(PageReader, EachCrEndsALineWhereThatIsAsked) {
  EXPECT_EQ(pages_of("a\rb\r\rc\fd\r", 3, 0, 0, true), (Pages{{"a", "b", "", "c"}, {"d"}}));
}

// A line wider than the wrap goes on over rows of that width, each a row of
// the page: the page goes on over when they fill it.
TEST(PageReader, AWideLineWrapsIntoRowsOfThePage) {
  const PageCase cases[] = {
      {"just fits", "abcd\n", {{"abcd"}}},
      {"one over", "abcde\n", {{"abcd", "e"}}},
      {"rows of a page", "x\nabcdefghij\ny\n", {{"x", "abcd", "efgh"}, {"ij", "y"}}},
      {"at a form feed", "abcdefghijklmn\fz\n", {{"abcd", "efgh", "ijkl"}, {"mn"}, {"z"}}},
      {"a row filling the page before a form feed",
       "abcdefghijkl\fz\n",
       {{"abcd", "efgh", "ijkl"}, {"z"}}},
      {"struck over", "abcdef\r______\n", {{"abcd\r____", "ef\r__"}}},
      {"one strike shorter", "abcdef\r__\n", {{"abcd\r__", "ef"}}},
  };
  for (const PageCase& c : cases) {
    EXPECT_EQ(pages_of(c.text, 3, 3, 4), c.pages) << c.what;
    EXPECT_EQ(pages_of(c.text, 1 << 20, 3, 4), c.pages) << c.what << ", in one read";
  }
}

// A struck-over line that wraps: each row is drawn with its own pieces of
// every strike, but copied so that the line reads as it was typed; a
// strike's piece on a row before the last ink of an earlier strike goes with
// that row.
TEST(PageReader, AStruckLineThatWrapsIsCopiedInItsOrder) {
  using Texts = std::vector<std::pair<std::size_t, std::string>>;
  struct Page {
    std::vector<std::string> lines;
    Texts texts;
    bool operator==(const Page&) const = default;
  };
  std::array<bool, 256> nul_and_blank{};
  nul_and_blank[0] = nul_and_blank[' '] = true;
  struct Case {
    const char* what;
    std::string text;
    std::vector<Page> pages;
    std::size_t max_lines = 0;
    const std::array<bool, 256>* blanks = nullptr;
  };
  const Case cases[] = {
      {"a short strike over a long one",
       "abcdef\r__\n",
       {{{"abcd\r__", "ef"}, {{0, "abcd"}, {1, "ef\r__"}}}}},
      {"a long strike over a short one: as drawn", "ab\rwxyzuv\n", {{{"ab\rwxyz", "uv"}, {}}}},
      {"strikes on several rows",
       "abcdefghij\r__\rwxyzuvqrst\n",
       {{{"abcd\r__\rwxyz", "efgh\ruvqr", "ij\rst"},
         {{0, "abcd"}, {1, "efgh"}, {2, "ij\r__\rwxyz\ruvqr\rst"}}}}},
      {"a strike that fills its row exactly", "abcd\rx\n", {{{"abcd\rx"}, {}}}},
      {"a strike one past its row", "abcde\rx\n", {{{"abcd\rx", "e"}, {{0, "abcd"}, {1, "e\rx"}}}}},
      {"a strike whose second row is blank", "abcd  \rx\n", {{{"abcd\rx", "  "}, {}}}},
      {"NULs count as ink unless they are blanks",
       std::string("abcd\0\0\rx\n", 9),
       {{{"abcd\rx", std::string("\0\0", 2)}, {{0, "abcd"}, {1, std::string("\0\0\rx", 4)}}}}},
      {"NULs that are blanks",
       std::string("abcd\0\0\rx\n", 9),
       {{{"abcd\rx", std::string("\0\0", 2)}, {}}},
       0,
       &nul_and_blank},
      {"the rows on pages of their own",
       "abcde\rx\n",
       {{{"abcd\rx"}, {{0, "abcd"}}}, {{"e"}, {{0, "e\rx"}}}},
       1},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{3}, std::size_t{1} << 20}) {
      std::size_t pos = 0;
      print::PageReader reader(
          [&](char* buf, std::size_t n) -> std::ptrdiff_t {
            std::size_t k = std::min({n, chunk, c.text.size() - pos});
            std::memcpy(buf, c.text.data() + pos, k);
            pos += k;
            return static_cast<std::ptrdiff_t>(k);
          },
          print::PageLayout{.max_lines = c.max_lines, .wrap_columns = 4, .blanks = c.blanks});
      std::vector<Page> pages;
      print::TextPage page;
      while (reader.next(&page)) pages.push_back({page.lines, page.texts});
      EXPECT_TRUE(pages == c.pages) << c.what << ", reads of " << chunk;
    }
  }
}

// Which rows go on with a line, so that a line's number finds its row.
TEST(PageReader, AWrappedLineTellsItsFurtherRows) {
  const std::string text = "x\nabcdefghij\ny\nabcde\nz\n";
  std::size_t pos = 0;
  print::PageReader reader(
      [&](char* buf, std::size_t n) -> std::ptrdiff_t {
        std::size_t k = std::min(n, text.size() - pos);
        std::memcpy(buf, text.data() + pos, k);
        pos += k;
        return static_cast<std::ptrdiff_t>(k);
      },
      print::PageLayout{.max_lines = 0, .wrap_columns = 4, .cr_ends_lines = false});
  print::TextPage page;
  ASSERT_TRUE(reader.next(&page));
  EXPECT_EQ(page.lines,
            (std::vector<std::string>{"x", "abcd", "efgh", "ij", "y", "abcd", "e", "z"}));
  EXPECT_EQ(page.continued, (std::vector<std::size_t>{2, 3, 6}));
  const std::size_t rows[] = {0, 1, 4, 5, 7};
  for (std::size_t line = 0; line < std::size(rows); ++line) {
    EXPECT_EQ(page.row_of_line(line), rows[line]) << "line " << line;
  }
}

TEST(PageReader, ReadErrorEndsTheTextAndIsReported) {
  int calls = 0;
  print::PageReader reader([&](char* buf, std::size_t) -> std::ptrdiff_t {
    if (calls++ > 0) return -1;
    std::memcpy(buf, "a\r\n\fb", 5);
    return 5;
  });
  print::TextPage page;
  ASSERT_TRUE(reader.next(&page));
  EXPECT_EQ(page.lines, std::vector<std::string>{"a"});
  EXPECT_TRUE(reader.next(&page));  // what was read of the second page
  EXPECT_FALSE(reader.next(&page));
  EXPECT_TRUE(reader.failed());
}

TEST(TextPage, ColumnsIsTheWidestLine) {
  print::TextPage page{.lines = {"ab", "", "abcde", "a"}, .continued = {}};
  EXPECT_EQ(page.columns(), 5u);
  EXPECT_EQ(print::TextPage{}.columns(), 0u);
}

}  // namespace
