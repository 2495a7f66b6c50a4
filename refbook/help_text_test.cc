/*
 * Runs help texts held in memory through convert_help_text and compares the manual, byte for byte,
 * with one that Pages builds from the expected lines. convert() sets up the files, the page, the
 * console and the key table for one conversion and hands back what came out. Pages numbers its
 * pages in the order of the calls, so a test chains page() and blank() as the pages are printed
 * and ends with dos(). Number reading and the two steps of the key line format are tested on their
 * own, without files.
 */
#include "refbook/help_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/mem_env.h"
#include "testing/testing.h"

namespace refbook {
namespace {

using testing_support::bytes_equal;
using testing_support::dos_text;

const std::string margin(10, ' ');

// Both readings take the same characters; the page length's does not wrap
// at 16 bits, and stops at the largest number 64 bits hold.
TEST(ParseNumber, ReadsLikeTheDosRuntime) {
  // low16 is the value modulo 65536, taken as signed: 65556 - 65536 gives 20, and 99999 - 131072
  // gives -31073. It comes from the digits and not from the clamped number, since
  // 9223372036854775808 gives 0 where INT64_MAX would give -1. The negative limit is -INT64_MAX,
  // one above the smallest 64-bit value.
  struct Case {
    const char* text;
    int low16;
    std::int64_t whole;
  } cases[] = {
      {"60", 60, 60},
      {"  +66 words", 66, 66},
      {"-60", -60, -60},
      {"", 0, 0},
      {"abc", 0, 0},
      {"\t\v\f\r 20", 20, 20},
      {"019x", 19, 19},
      {"+-5", 0, 0},
      {"- 5", 0, 0},
      {"5 6", 5, 5},
      {"32767", 32767, 32767},
      {"32768", -32768, 32768},
      {"65556", 20, 65556},
      {"65555", 19, 65555},
      {"65596", 60, 65596},
      {"-65476", 60, -65476},
      {"131132", 60, 131132},
      {"99999", -31073, 99999},
      {"123456789012", 6676, 123456789012},
      {"-123456789012", -6676, -123456789012},
      {"9223372036854775807", -1, INT64_MAX},
      {"9223372036854775808", 0, INT64_MAX},
      {"99999999999999999999", -1, INT64_MAX},
      {"-99999999999999999999", 1, -INT64_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_number(c.text), c.low16) << '"' << c.text << '"';
    EXPECT_EQ(parse_whole_number(c.text), c.whole) << '"' << c.text << '"';
  }
}

// The width goes into the format as decimal digits, sign included, and acts as a minimum when the
// format is filled. Width 26 puts 14 blanks before a key text of 12 characters, -8 puts 4 blanks
// after one of 4, and 2 does not cut it.
TEST(KeyLineFormat, IsMadeFirstThenFilled) {
  EXPECT_EQ(key_line_format(26), "%s%26s");
  EXPECT_EQ(key_line_format(0), "%s%0s");
  EXPECT_EQ(key_line_format(-5), "%s%-5s");
  struct Case {
    int width;
    std::string kept, key, want;
  } cases[] = {
      {26, "twenty characters...", "<Up><Ctrl E>",
       "twenty characters..." + std::string(14, ' ') + "<Up><Ctrl E>"},
      {0, "x", "<F1>", "x<F1>"},
      {2, "x", "<F1>", "x<F1>"},
      {-8, "y", "<F1>", "y<F1>    "},
      {-3, "y", "<F1>", "y<F1>"},
      {6, std::string("a\0b", 3), "<F1>", std::string("a\0b  <F1>", 9)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apply_key_line_format(key_line_format(c.width), c.kept, c.key), c.want) << c.width;
  }
}

// What the help pages of a manual should hold, built line by line.
class Pages {
 public:
  explicit Pages(int page_length) : page_length_(page_length) {}

  // A page with the running header, the given lines and the footer.
  Pages& page(const std::vector<std::string>& lines) {
    text_ += "\n" + margin + "TAVRO(tm) Text Editing System             Reference Manual\n\n\n";
    for (const auto& line : lines) text_ += margin + line;
    // The header has taken four line ends. With the two that close() adds, the footer's own and
    // one for the form feed that makes 8, so a page of 20 has room for 12 lines; a longer list
    // would make the count negative. A piece without a newline counts as a line too.
    return close(page_length_ - 8 - static_cast<int>(lines.size()));
  }
  // A page of empty lines and the footer only.
  Pages& blank() { return close(page_length_ - 4); }

  std::string dos() const { return dos_text(text_); }

 private:
  // With the footer's own line end, a page from either caller has page_length - 1 of them before
  // the form feed. For a length of 20 and three full lines that is 4 + 3 + 9 + 2 + 1 = 19.
  Pages& close(int empty_lines) {
    text_ += std::string(static_cast<std::size_t>(empty_lines) + 2, '\n') + margin +
             "TAVRO User Reference Manual                        Page ";
    std::string number = std::to_string(++number_);
    text_ += (number.size() < 2 ? " " : "") + number + "\n\f";
    return *this;
  }

  int page_length_;
  int number_ = 0;
  std::string text_;
};

struct Converted {
  bool result;
  std::string manual;
  std::string console;
};

struct Options {
  int page_length = 20;
  bool show_keys = true;
  std::int64_t space = -1;  // bytes the disk can take, -1 for no limit
};

// Key bindings of the tests: <Up><Ctrl E> (12 characters) for 257, <F1> for
// 258, three long names for 259, <Tab> for 428.
KeyBindings test_keys() {
  // A record's index is the code minus 257, so 171 belongs to 428. The three names of record 2
  // take 17 characters each, 51 together, and the expected lines of the tests count on that.
  KeyBindings keys;
  keys.records[0] = {328, 427, 0};
  keys.records[1] = {315, 0, 0};
  keys.records[2] = {418, 419, 418};
  keys.records[171] = {9, 0, 0};
  return keys;
}

Converted convert(const std::string& help_text, const Options& o = {}) {
  dos::MemEnv env;
  env.put("ONLINE.HLP", help_text);
  if (o.space >= 0) env.set_space(o.space);
  auto in = dos::open_reader(env, "ONLINE.HLP", dos::Mode::text);
  auto out = dos::open_writer(env, "MANUAL.REF", dos::Mode::text);
  Page page(*out);
  // The field has 16 bits, so a test can ask for 32767 lines at most.
  page.page_length = static_cast<std::int16_t>(o.page_length);
  dos::StringConsole console;
  KeyBindings keys = test_keys();
  HelpText help(page, console, keys);
  help.show_keys = o.show_keys;
  Converted c;
  c.result = convert_help_text(help, *in);
  // A conversion that succeeds must leave the line count at 0, with no page half done. After a
  // failure the count is compared with itself, so any value passes.
  EXPECT_EQ(page.line_count, c.result ? 0 : page.line_count);
  // The writer may still hold bytes in its buffer, so the file is fetched after the close; before
  // it the end of the manual could be absent.
  out->close();
  c.manual = *env.get("MANUAL.REF");
  c.console = console.err_text();
  return c;
}

// The second line of a topic keeps its text up to a run of four blanks and loses the rest; the
// keys follow in a field of 58 minus the kept length. With 20 characters kept the field is 38
// wide, and 12 characters of keys leave the 26 blanks of the first row. Past 58 the width is
// negative and the keys stand left: 66 gives -8, so four characters and four blanks. Code 65793
// wraps to 257.
TEST(ConvertHelpText, PutsTheKeysOnTheSecondLineOfACommandTopic) {
  const std::string twenty = "Cursor Up, as typed.";  // 20 characters
  struct Case {
    const char* what;
    std::string help;
    std::vector<std::string> lines;  // the printed lines of the one page
    bool show_keys = true;
  } cases[] = {
      {"26 spaces join 20 characters and 12",
       "!Cursor Up,257\nfirst\n" + twenty + "    dropped\nthird    line\n",
       {"first\n", twenty + std::string(26, ' ') + "<Up><Ctrl E>\n", "third    line\n"}},
      {"a line of four spaces gives the keys alone",
       "!x,258\nTitle\n    \n",
       {"Title\n", std::string(54, ' ') + "<F1>\n"}},
      {"a kept text of 58 is followed by the keys directly",
       "!x,258\n\n" + std::string(58, 'k') + "    \n",
       {"\n", std::string(58, 'k') + "<F1>\n"}},
      {"a longer kept text has the keys left in a field of n - 58",
       "!x,258\n\n" + std::string(66, 'k') + "    x\n",
       {"\n", std::string(66, 'k') + "<F1>    \n"}},
      {"a key text longer than its field is written whole",
       "!x,259\n\n" + std::string(40, 'k') + "    \n",
       {"\n", std::string(40, 'k') + "<Alt Gray Insert><Alt Gray Delete><Alt Gray Insert>\n"}},
      {"a rebuilt line is written whole however long",
       "!x,259\n\n" + std::string(120, 'k') + "    \n",
       {"\n", std::string(120, 'k') + "<Alt Gray Insert><Alt Gray Delete><Alt Gray Insert>" +
                  std::string(62 - 51, ' ') + "\n"}},
      {"NUL bytes in the kept text stay",
       "!x,258\n\n" + std::string("a\0b    \n", 8),
       {"\n", std::string("a\0b", 3) + std::string(51, ' ') + "<F1>\n"}},
      {"the last command, 428",
       "!x,428\n\nT    \n",
       {"\n", "T" + std::string(52, ' ') + "<Tab>\n"}},
      {"the number may have blanks and a sign",
       "!x, +258 more\n\nT    \n",
       {"\n", "T" + std::string(53, ' ') + "<F1>\n"}},
      {"only the first comma counts",
       "!a,258,257\n\nT    \n",
       {"\n", "T" + std::string(53, ' ') + "<F1>\n"}},
      {"a new header starts a new topic",
       "!x,257\n\n!y,258\none\nT    \n",
       {"\n", "one\n", "T" + std::string(53, ' ') + "<F1>\n"}},
      {"lines before the first header get no keys",
       "first    x\nsecond    y\n",
       {"first    x\n", "second    y\n"}},
      {"a header without a comma names no command",
       "!Introduction\n\nT    x\n",
       {"\n", "T    x\n"}},
      {"a comma without digits gives code 0", "!x,\n\nT    x\n", {"\n", "T    x\n"}},
      {"code 256 is no command", "!x,256\n\nT    x\n", {"\n", "T    x\n"}},
      {"code 429 is no command", "!x,429\n\nT    x\n", {"\n", "T    x\n"}},
      {"code -1 is no command", "!x,-1\n\nT    x\n", {"\n", "T    x\n"}},
      {"a code beyond 16 bits wraps",
       "!x,65793\n\nT    \n",
       {"\n", "T" + std::string(45, ' ') + "<Up><Ctrl E>\n"}},
      {"three spaces are not a run of four", "!x,257\n\nT   x\n", {"\n", "T   x\n"}},
      {"the first and third lines keep their spaces",
       "!x,257\nA    1\nB\nC    3\n",
       {"A    1\n", "B\n", "C    3\n"}},
      {"without key bindings nothing changes", "!x,257\n\nT    x\n", {"\n", "T    x\n"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Converted got = convert(c.help, {.show_keys = c.show_keys});
    EXPECT_TRUE(got.result);
    EXPECT_TRUE(bytes_equal(Pages(20).page(c.lines).dos(), got.manual));
    EXPECT_EQ(got.console, "\xFA");
  }
}

// A page holds page_length - 8 text lines: 12, 52 or 58 here. A text that ends with a full page or
// with a page break gets one more page, which has a footer but no header.
TEST(ConvertHelpText, PagesTheText) {
  auto lines = [](int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(std::to_string(i) + "\n");
    return out;
  };
  auto text = [&](int from, int to) {
    std::string out;
    for (const auto& l : lines(from, to)) out += l;
    return out;
  };
  const std::string long_line = std::string(300, 'x') + "\n";
  // Pieces of one line: text, then a header (126 characters), then a break.
  const std::string markup_pieces =
      std::string(126, 'a') + "!x,257" + std::string(120, 'b') + "|" + std::string(10, 'c') + "\n";
  // In markup_pieces the piece with ! opens a topic, and the piece with | is that topic's first
  // line and closes the page. T is therefore the second line and gets the keys.
  struct Case {
    const char* what;
    int page_length;
    std::string help;
    std::string want;
    // Counts the pages that have a header. A closing page without one gets no mark, so the number
    // can be one below the number of pages.
    int marks;
  } cases[] = {
      {"an empty help text gives one page without a header", 20, "", Pages(20).blank().dos(), 0},
      {"12 text lines a page of 20", 20, text(1, 13),
       Pages(20).page(lines(1, 12)).page(lines(13, 13)).dos(), 2},
      {"52 a page of 60", 60, text(1, 53), Pages(60).page(lines(1, 52)).page({"53\n"}).dos(), 2},
      {"58 a page of 66", 66, text(1, 59), Pages(66).page(lines(1, 58)).page({"59\n"}).dos(), 2},
      {"a last page filled exactly is followed by a page without a header", 20, text(1, 12),
       Pages(20).page(lines(1, 12)).blank().dos(), 1},
      {"a page break closes the page", 20, "1\n|\n2\n", Pages(20).page({"1\n"}).page({"2\n"}).dos(),
       2},
      {"a page break with no page open gives a page of its own", 20, "|\n|\n",
       Pages(20).page({}).page({}).blank().dos(), 2},
      {"a page break after a full page", 20, text(1, 12) + "|\n",
       Pages(20).page(lines(1, 12)).page({}).blank().dos(), 2},
      {"headers are neither printed nor counted, and open no page", 20,
       "!a,257\n!b\n" + text(1, 12) + "!c\n", Pages(20).page(lines(1, 12)).blank().dos(), 1},
      {"a long line arrives in pieces, each piece a line", 20, long_line,
       Pages(20)
           .page({std::string(126, 'x'), std::string(126, 'x'), std::string(48, 'x') + "\n"})
           .dos(),
       1},
      {"a piece that begins with ! or | is markup", 20, markup_pieces + "T    \n",
       Pages(20)
           .page({std::string(126, 'a')})
           .page({"T" + std::string(45, ' ') + "<Up><Ctrl E>\n"})
           .dos(),
       2},
      {"NUL bytes are ordinary characters", 20, std::string("a\0b\n\0\n", 6),
       Pages(20).page({std::string("a\0b\n", 4), std::string("\0\n", 2)}).dos(), 1},
      {"CR bytes are dropped and a Ctrl-Z ends the text", 20,
       "a\r\nb\r\n\x1A"
       "c\r\n",
       Pages(20).page({"a\n", "b\n"}).dos(), 1},
      {"a last line without a newline", 20, "a\nb", Pages(20).page({"a\n", "b"}).dos(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Converted got = convert(c.help, {.page_length = c.page_length});
    EXPECT_TRUE(got.result);
    EXPECT_TRUE(bytes_equal(c.want, got.manual));
    EXPECT_EQ(got.console, std::string(static_cast<std::size_t>(c.marks), '\xFA'));
  }
}

// The page break counts as the topic's first line, so T is its second although it stands first on
// its page. The 53 blanks are 58 less one character of text and four of keys.
TEST(ConvertHelpText, ATopicThatOpensWithAPageBreakGetsItsKeysAfterIt) {
  Converted got = convert("before\n!x,258\n|\nT    \n");
  EXPECT_TRUE(
      bytes_equal(Pages(20).page({"before\n"}).page({"T" + std::string(53, ' ') + "<F1>\n"}).dos(),
                  got.manual));
}

TEST(ConvertHelpText, MarksOnlyTheFirst55Pages) {
  std::string help;
  for (int i = 1; i <= 70; ++i) help += (i > 1 ? "|\npage " : "page ") + std::to_string(i) + "\n";
  Converted got = convert(help);
  EXPECT_TRUE(got.result);
  EXPECT_EQ(got.console, std::string(55, '\xFA'));
  // The capital P finds the footer and not the text's own "page 70". The last page is only partly
  // filled, so no page 71 follows it.
  EXPECT_NE(got.manual.find("Page 70\r\n\f"), std::string::npos);
  EXPECT_EQ(got.manual.find("Page 71"), std::string::npos);
}

TEST(ConvertHelpText, TopicLinesAreCountedPastSixteenBits) {
  // With a 16-bit count, line 65538 of a topic would pass for its second.
  std::string help = "!x,257\n";
  // 65537 empty lines make the last line number 65538, which is 2 modulo 65536.
  for (int i = 1; i < 65538; ++i) help += "\n";
  help += "late    x\n";
  Converted got = convert(help, {.page_length = 32000});
  EXPECT_TRUE(got.result);
  EXPECT_NE(got.manual.find(margin + "late    x\r\n"), std::string::npos);
  // The real second line is empty and has no run of blanks, so the keys must not appear anywhere.
  EXPECT_EQ(got.manual.find("<Up>"), std::string::npos);
}

TEST(ConvertHelpText, StopsAtTheFirstLineThatCannotBeWritten) {
  // Pages of 31992 lines of 100 characters, more than the stream's buffer
  // holds: the disk fills on the first, and the conversion must not go on
  // to the next ones.
  std::string help;
  // 15 and 84 characters and the newline make 100. With the margin and CR LF a line takes 111
  // bytes on disk, so 100000 bytes hold about 900 lines, far fewer than the first page.
  for (int i = 0; i < 100000; ++i) help += "help text line " + std::string(84, 'x') + "\n";
  Converted got = convert(help, {.page_length = 32000, .space = 100000});
  EXPECT_FALSE(got.result);
  // A single mark shows that no second page was begun.
  EXPECT_EQ(got.console, "\xFA");
  // What reached the disk is the start of the manual that a larger disk gets.
  Converted full = convert(help, {.page_length = 32000});
  EXPECT_TRUE(full.result);
  // 100000 lines fill three pages of 31992 and leave 4024 for a fourth.
  EXPECT_EQ(full.console, std::string(4, '\xFA'));
  EXPECT_EQ(got.manual.size(), 100000u);
  EXPECT_EQ(full.manual.substr(0, 100000), got.manual);
}

}  // namespace
}  // namespace refbook
