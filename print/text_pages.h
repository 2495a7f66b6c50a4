// DOS text cut into printed pages, as a line printer takes it: a form feed
// ends a page, CR LF (or a lone LF) ends a line, a Ctrl-Z ends the text, and
// a TAB moves to the next multiple of 8 columns. A CR that no LF follows
// returns the head to the start of the line, so that what follows prints
// over what is there (underlining with "____"); in a text without any LF
// (an old Macintosh one) each CR ends its line instead.
#ifndef PRINT_TEXT_PAGES_H_
#define PRINT_TEXT_PAGES_H_

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace print {

// Where the text comes from: fills buf with up to n bytes and returns how
// many, 0 at the end of the file, -1 on a read error.
using ByteSource = std::function<std::ptrdiff_t(char* buf, std::size_t n)>;

// The byte that separates the strikes of one row: the first strike, then
// each that a CR started over it, each from the row's first column.
inline constexpr char strike_separator = '\r';

// One printed page: its rows, each the code page bytes of one row, one
// byte a column, with tabs expanded and without LF or form feed; a row
// struck over holds its strikes one after another, separated by
// strike_separator.
struct TextPage {
  std::vector<std::string> lines;
  // The rows, counted from 0, that go on with the line of the row before
  // them (a wrapped line's further rows); the others each begin a line.
  std::vector<std::size_t> continued;
  // The rows whose text, as a reader copies it, is not their strikes one
  // after another, with that text: the pieces of strikes, in the order
  // they were typed, separated by strike_separator. A struck-over line that
  // wraps keeps its characters in their order so: a strike's piece whose
  // row comes before the end of an earlier strike goes with that end.
  std::vector<std::pair<std::size_t, std::string>> texts = {};
  // The row that the line of that number on this page begins at.
  std::size_t row_of_line(std::size_t line) const;
  // The widest row, in columns.
  std::size_t columns() const;
};

// The strikes of a row, in the order they print.
std::vector<std::string_view> strikes_of(std::string_view row);

struct PageLayout {
  // A page longer than max_lines rows (0: no limit) goes on over as many
  // pages as it needs, max_lines rows each.
  std::size_t max_lines = 0;
  // A line wider than this many columns (0: no limit) goes on over further
  // rows, each a row of the page.
  std::size_t wrap_columns = 0;
  // Each CR ends its line (a text without any LF).
  bool cr_ends_lines = false;
  // The bytes that print as nothing, beyond which a strike leaves no ink;
  // the blank alone where none are given.
  const std::array<bool, 256>* blanks = nullptr;
};

class PageReader {
 public:
  explicit PageReader(ByteSource source, std::size_t max_lines = 0)
      : PageReader(std::move(source), PageLayout{.max_lines = max_lines}) {}
  PageReader(ByteSource source, const PageLayout& layout)
      : source_(std::move(source)), layout_(layout) {}

  // Reads the next page into *page. False when the text has no page left,
  // at its end or at a read error (then failed() is true).
  bool next(TextPage* page);
  bool failed() const { return failed_; }
  // An LF was read, before any Ctrl-Z.
  bool saw_line_feed() const { return saw_lf_; }
  // A CR was read, before any Ctrl-Z.
  bool saw_carriage_return() const { return saw_cr_; }

 private:
  // The next byte, or -1 at the end of the text.
  int get();
  // The rows of a finished line, queued for the page.
  void put_line(std::string& line);

  ByteSource source_;
  PageLayout layout_;
  // The last page was cut at max_lines and not ended by a form feed: one
  // that follows at once ends no further page.
  bool cut_ = false;
  // Rows read but not yet on a page, and what is to happen once they are.
  struct Row {
    std::string strikes = {};
    bool continued = false;  // it goes on with a line
    bool own_text = false;   // its text is not its strikes in order
    std::string text = {};
  };
  std::deque<Row> rows_;
  bool end_page_ = false;
  bool end_text_ = false;
  std::vector<char> buf_ = std::vector<char>(64 * 1024);
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool done_ = false;
  bool failed_ = false;
  bool saw_lf_ = false;
  bool saw_cr_ = false;
};

}  // namespace print

#endif  // PRINT_TEXT_PAGES_H_
