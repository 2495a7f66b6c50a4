#include "print/text_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Pages = std::vector<std::vector<std::string>>;

// The pages of a text fed in pieces of `chunk` bytes, so that line ends and
// page ends also fall across two reads.
Pages pages_of(const std::string& text, std::size_t chunk = 3) {
  std::size_t pos = 0;
  print::PageReader reader([&](char* buf, std::size_t n) -> std::ptrdiff_t {
    std::size_t k = std::min({n, chunk, text.size() - pos});
    std::memcpy(buf, text.data() + pos, k);
    pos += k;
    return static_cast<std::ptrdiff_t>(k);
  });
  Pages pages;
  print::TextPage page;
  while (reader.next(&page)) pages.push_back(page.lines);
  EXPECT_FALSE(reader.failed());
  return pages;
}

TEST(PageReader, CutsPagesAndLinesAsAPrinterDoes) {
  struct Case {
    const char* what;
    std::string text;
    Pages pages;
  };
  const Case cases[] = {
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
      {"lone CR is dropped", "a\rb\r\n", {{"ab"}}},
      {"tabs to multiples of 8",
       "\tx\nabcdefg\ty\nabcdefgh\tz\n",
       {{"        x", "abcdefg y", "abcdefgh        z"}}},
      {"a last line of tabs only", "a\r\n\t\t", {{"a", std::string(16, ' ')}}},
      {"other bytes as they are",
       std::string("\x01\xB3\xFF\x00\x7F", 5) + "\n",
       {{std::string("\x01\xB3\xFF\x00\x7F", 5)}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pages_of(c.text), c.pages) << c.what;
    EXPECT_EQ(pages_of(c.text, 1 << 20), c.pages) << c.what << ", in one read";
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
  print::TextPage page{{"ab", "", "abcde", "a"}};
  EXPECT_EQ(page.columns(), 5u);
  EXPECT_EQ(print::TextPage{}.columns(), 0u);
}

}  // namespace
