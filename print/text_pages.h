// DOS text cut into printed pages, as a line printer takes it: a form feed
// ends a page, CR LF (or a lone LF) ends a line, a Ctrl-Z ends the text, and
// a TAB moves to the next multiple of 8 columns.
#ifndef PRINT_TEXT_PAGES_H_
#define PRINT_TEXT_PAGES_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace print {

// Where the text comes from: fills buf with up to n bytes and returns how
// many, 0 at the end of the file, -1 on a read error.
using ByteSource = std::function<std::ptrdiff_t(char* buf, std::size_t n)>;

// One printed page: its lines, each the code page 437 bytes of one row, one
// byte a column, with tabs expanded and without CR, LF or form feed.
struct TextPage {
  std::vector<std::string> lines;
  // The widest line, in columns.
  std::size_t columns() const;
};

class PageReader {
 public:
  // A page longer than max_lines lines (0: no limit) goes on over as many
  // pages as it needs, max_lines lines each.
  explicit PageReader(ByteSource source, std::size_t max_lines = 0)
      : source_(std::move(source)), max_lines_(max_lines) {}

  // Reads the next page into *page. False when the text has no page left,
  // at its end or at a read error (then failed() is true).
  bool next(TextPage* page);
  bool failed() const { return failed_; }

 private:
  // The next byte, or -1 at the end of the text.
  int get();

  ByteSource source_;
  std::size_t max_lines_;
  // The last page was cut at max_lines_ and not ended by a form feed: one
  // that follows at once ends no further page.
  bool cut_ = false;
  std::vector<char> buf_ = std::vector<char>(64 * 1024);
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

}  // namespace print

#endif  // PRINT_TEXT_PAGES_H_
