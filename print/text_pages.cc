#include "print/text_pages.h"

#include <algorithm>

namespace print {

namespace {
constexpr int tab_stop = 8;
}

std::size_t TextPage::columns() const {
  std::size_t widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, line.size());
  return widest;
}

int PageReader::get() {
  if (pos_ == end_) {
    if (done_) return -1;
    std::ptrdiff_t n = source_(buf_.data(), buf_.size());
    if (n <= 0) {
      done_ = true;
      failed_ = n < 0;
      return -1;
    }
    pos_ = 0;
    end_ = static_cast<std::size_t>(n);
  }
  return static_cast<unsigned char>(buf_[pos_++]);
}

bool PageReader::next(TextPage* page) {
  page->lines.clear();
  std::string line;
  // A line that has begun, even one that holds nothing yet but an LF to
  // come, belongs to the page; a form feed right after an LF adds no line.
  bool line_open = false;
  bool was_cut = cut_;
  cut_ = false;
  for (;;) {
    if (max_lines_ != 0 && page->lines.size() == max_lines_) {
      cut_ = true;
      return true;
    }
    int c = get();
    if (c == -1 || c == 0x1A) {
      // The Ctrl-Z that DOS puts at the end of a text ends it here too,
      // whatever follows.
      done_ = true;
      pos_ = end_;
      if (line_open) page->lines.push_back(line);
      return !page->lines.empty();
    }
    switch (c) {
      case '\r':
        // DOS text mode drops CR; a CR LF pair is one line end.
        break;
      case '\n':
        page->lines.push_back(line);
        line.clear();
        line_open = false;
        break;
      case '\f':
        if (line_open) page->lines.push_back(line);
        // The page the form feed ends was already put out when it was cut.
        if (was_cut && page->lines.empty()) {
          was_cut = false;
          break;
        }
        return true;
      case '\t':
        line.append(tab_stop - line.size() % tab_stop, ' ');
        line_open = true;
        break;
      default:
        line += static_cast<char>(c);
        line_open = true;
        break;
    }
  }
}

}  // namespace print
