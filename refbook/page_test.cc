/*
 * Runs the page-writing functions against an in-memory environment and compares the whole manual
 * with the expected bytes. write_with sets the page's counters, lets the given function write,
 * closes the file and hands back its bytes with the counters as they then stand. Expected pages
 * are spelled with plain newlines and go through dos_text, because the manual is opened in text
 * mode. Tests of side documents first fill an environment of their own and pass it in; the others
 * use the shorter form, which makes an empty one.
 */
#include "refbook/page.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dos/mem_env.h"
#include "testing/testing.h"

namespace refbook {
namespace {

using testing_support::bytes_equal;
using testing_support::dos_text;

const std::string margin(10, ' ');

// The bytes are those of the closed file, with its line ends already converted; the two counters
// show whether the function kept, advanced or reset them.
struct Written {
  std::string bytes;
  std::int64_t line_count;
  std::int64_t page_number;
};

// Runs `write` on a fresh manual of the given page state and returns the
// bytes of the file and the state afterwards.
Written write_with(dos::MemEnv& env, std::int16_t page_length, std::int64_t line_count,
                   std::int64_t page_number, const std::function<void(Page&)>& write) {
  auto out = dos::open_writer(env, "MANUAL.REF", dos::Mode::text);
  // The page only refers to the writer, so the writer must outlive it.
  Page page(*out);
  page.page_length = page_length;
  page.line_count = line_count;
  page.page_number = page_number;
  write(page);
  // Closed before the bytes are fetched, so that the file is complete; a write that failed also
  // shows here.
  EXPECT_TRUE(out->close());
  return {*env.get("MANUAL.REF"), page.line_count, page.page_number};
}

Written write_with(std::int16_t page_length, std::int64_t line_count, std::int64_t page_number,
                   const std::function<void(Page&)>& write) {
  dos::MemEnv env;
  return write_with(env, page_length, line_count, page_number, write);
}

// The count stays 0 although four lines are written, because adding them is left to the caller.
TEST(PageHeader, IsFourLinesAndLeavesTheCountAlone) {
  Written w = write_with(60, 0, 7, write_page_header);
  EXPECT_TRUE(bytes_equal(
      dos_text("\n          TAVRO(tm) Text Editing System             Reference Manual\n\n\n"),
      w.bytes));
  EXPECT_EQ(w.line_count, 0);
  EXPECT_EQ(w.page_number, 7);
}

// The fill is page_length - 4 less the lines already written, and never below 0: 20 - 4 - 4 = 12
// for the first case, and none for 17 lines on a page of 20, which is already past the limit of
// 16.
TEST(PageFooter, FillsThePageAndNumbersIt) {
  const std::string notice = "TAVRO User Reference Manual";
  // The notice has 27 characters, so 24 spaces bring it to column 51.
  const std::string pad(51 - notice.size(), ' ');
  struct Case {
    std::int16_t page_length;
    // The number before the footer, which prints one more: 8 gives " 9", and 99 gives "100", where
    // the line grows past its usual width.
    std::int64_t line_count, page_number;
    int fill;  // empty lines before the two that precede the footer
    const char* number;
  } cases[] = {
      {20, 4, 0, 12, " 1"},   {20, 16, 8, 0, " 9"}, {60, 30, 98, 26, "99"},
      {66, 0, 99, 62, "100"}, {20, 0, 0, 16, " 1"}, {20, 17, 1233, 0, "1234"},
  };
  for (const auto& c : cases) {
    Written w = write_with(c.page_length, c.line_count, c.page_number, write_page_footer);
    std::string want = std::string(static_cast<std::size_t>(c.fill) + 2, '\n') + margin + notice +
                       pad + "Page " + c.number + "\n\f";
    EXPECT_TRUE(bytes_equal(dos_text(want), w.bytes)) << c.page_length << " " << c.line_count;
    EXPECT_EQ(w.line_count, 0);
    EXPECT_EQ(w.page_number, c.page_number + 1);
  }
  // Pages 1 to 99 have a footer line as wide as the body.
  Written w = write_with(20, 16, 0, write_page_footer);
  // With 16 lines on a page of 20 there is no fill, so the file begins with two line ends of two
  // bytes each. The margin of 10 and the body of 58 follow, and the page number must end at offset
  // 4 + 10 + 58 = 72.
  EXPECT_EQ(w.bytes.find("Page  1\r\n\f") + 7, 2 * 2 + 10 + 58u);
}

TEST(TitlePage, IsFortyFourLinesAndAFormFeed) {
  // Counters other than 0, so that a reset would show. The page length of 20 has no effect on this
  // page.
  Written w = write_with(20, 3, 5, write_title_page);
  std::string want = std::string(15, '\n') + margin + "TAVRO(tm) Text Editing System\n" + margin +
                     std::string(29, '_') + "\n" + std::string(25, '\n') + margin +
                     "                                      The TAVRO developers\n" + margin +
                     std::string(58, '_') + "\n\f";
  EXPECT_TRUE(bytes_equal(dos_text(want), w.bytes));
  // 15 empty lines, the banner and its rule, 25 empty lines, the author and the last rule: 15 + 2
  // + 25 + 2 = 44.
  EXPECT_EQ(std::count(w.bytes.begin(), w.bytes.end(), '\n'), 44);
  EXPECT_EQ(w.line_count, 3);
  EXPECT_EQ(w.page_number, 5);
}

TEST(Contents, IsFiftySixLinesAndAFormFeed) {
  Written w = write_with(20, 0, 0, write_contents);
  const std::string want =
      "\n\n"
      "                                Table of Contents\n"
      "                                _________________\n\n\n"
      "          Introduction\n\n"
      "          Starting the Editor\n\n"
      "          How to Use this Manual\n\n"
      "          Pull-Down Menus  .............................. Section  1\n\n"
      "          Help System  .................................. Section  2\n\n"
      "          Using a Mouse  ................................ Section  3\n\n"
      "          Files and Windows  ............................ Section  4\n\n"
      "          Message Line Editor  .......................... Section  5\n\n"
      "          File Menu  .................................... Section  6\n\n"
      "          Elevator Symbol  .............................. Section  7\n\n"
      "          File Commands  ................................ Section  8\n\n"
      "          Edit Commands  ................................ Section  9\n\n"
      "          Search and Replace Commands ................... Section 10\n\n"
      "          Window Commands  .............................. Section 11\n\n"
      "          Block Text Commands  .......................... Section 12\n\n"
      "          Miscellaneous Commands  ....................... Section 13\n\n"
      "          Cursor Movement  .............................. Section 14\n\n"
      "          Word Processing Commands  ..................... Section 15\n\n"
      "          Configuration Options  ........................ Section 16\n\n"
      "          Macro Commands  ............................... Section 17\n\n"
      "          Embedded Printer Codes  ....................... Section 18\n\n"
      "          Command Line Options  ......................... Section 19\n\n"
      "          Environment Settings  ......................... Section 20\n\n"
      "          Sizes and Limits  ............................. Section 21\n\n"
      "          User Defined Help  ............................ Section 22\n\n"
      "\f";
  EXPECT_TRUE(bytes_equal(dos_text(want), w.bytes));
  // Two empty lines, the title, its underline with two empty lines after it, then 25 entries of
  // two lines each: 6 + 50 = 56.
  EXPECT_EQ(std::count(w.bytes.begin(), w.bytes.end(), '\n'), 56);
}

// The lines "1\n" to "n\n".
std::string numbered_lines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += std::to_string(i) + "\n";
  return out;
}

TEST(SideDocument, CopiesInPagesOfTheBodyLength) {
  // These four lines open each page that has text, and four more stay free at its end, so a page
  // of 20 takes 12 lines of the document, one of 60 takes 52 and one of 66 takes 58.
  const std::string top = "\n\n\n\n";
  // 301 characters with the newline, read in pieces of 126, 126 and 49. Each piece gets the margin
  // and counts as a line, so the count ends at 4 + 3 = 7.
  const std::string long_line = std::string(125, 'a') + "bc" + std::string(173, 'd') + "\n";
  struct Case {
    const char* what;
    std::int16_t page_length;
    bool indent;
    std::string doc;
    std::string want;
    // The form feed that ends the document does not reset the count: two lines leave 4 + 2 = 6. It
    // is 0 only when no page was begun or the last line just filled one, and then that form feed
    // ends an empty page. After a form feed in the first column, the next line opens a page anew
    // and leaves 5.
    std::int64_t line_count_after;
  } cases[] = {
      {"an empty document", 20, true, "", "\f", 0},
      {"a few lines, with the margin", 20, true, "one\ntwo\n",
       top + margin + "one\n" + margin + "two\n\f", 6},
      {"a few lines, flush left", 20, false, "one\r\ntwo\r\n", top + "one\ntwo\n\f", 6},
      {"a last line without its newline", 20, false, "one\ntwo", top + "one\ntwo\f", 6},
      {"a page filled exactly, then an empty one", 20, false, numbered_lines(12),
       top + numbered_lines(12) + "\f\f", 0},
      {"a page and one line more", 20, false, numbered_lines(13),
       top + numbered_lines(12) + "\f" + top + "13\n\f", 5},
      {"52 lines a page of 60", 60, false, numbered_lines(53),
       top + numbered_lines(52) + "\f" + top + "53\n\f", 5},
      {"58 lines a page of 66", 66, false, numbered_lines(58), top + numbered_lines(58) + "\f\f",
       0},
      {"a form feed in the first column starts a new page", 20, true, "a\n\fb\nc\n",
       top + margin + "a\n" + margin + "\fb\n" + top + margin + "c\n\f", 5},
      {"a form feed elsewhere is copied and counted", 20, false, "a\nb\fc\n", top + "a\nb\fc\n\f",
       6},
      {"a long line arrives in pieces of 126", 20, true, long_line,
       top + margin + std::string(125, 'a') + "b" + margin + "c" + std::string(125, 'd') + margin +
           std::string(48, 'd') + "\n\f",
       7},
      {"NUL bytes are ordinary characters", 20, true, std::string("n\0l\n", 4),
       top + margin + std::string("n\0l\n", 4) + "\f", 5},
      {"the text ends at a Ctrl-Z", 20, false, "kept\n\x1Alost\n", top + "kept\n\f", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dos::MemEnv env;
    env.put("LICENSE.DOC", c.doc);
    // The document is stored in capitals and asked for in small letters, so the environment must
    // find it regardless of case. The page number of 3 has to survive, since side documents print
    // no numbers.
    Written w = write_with(env, c.page_length, 0, 3,
                           [&](Page& p) { copy_side_document(p, env, "license.doc", c.indent); });
    EXPECT_TRUE(bytes_equal(dos_text(c.want), w.bytes));
    EXPECT_EQ(w.line_count, c.line_count_after);
    EXPECT_EQ(w.page_number, 3);
  }
}

TEST(SideDocument, AMissingDocumentLeavesNoTrace) {
  dos::MemEnv env;
  // A directory of that name cannot be opened as a document either, so it is skipped like a
  // missing file.
  env.add_directory("INVOICE.DOC");
  for (const char* name : {"register.me", "invoice.doc"}) {
    Written w =
        write_with(env, 20, 0, 0, [&](Page& p) { copy_side_document(p, env, name, false); });
    // Not even a form feed may be written, unlike for an empty document, which still ends one
    // page.
    EXPECT_EQ(w.bytes, "") << name;
  }
}

}  // namespace
}  // namespace refbook
