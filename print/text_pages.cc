#include "print/text_pages.h"

#include <algorithm>

namespace print {

namespace {
constexpr int tab_stop = 8;
}

std::vector<std::string_view> strikes_of(std::string_view row) {
  std::vector<std::string_view> strikes;
  for (;;) {
    std::size_t sep = row.find(strike_separator);
    strikes.push_back(row.substr(0, sep));
    if (sep == std::string_view::npos) return strikes;
    row.remove_prefix(sep + 1);
  }
}

std::size_t TextPage::columns() const {
  std::size_t widest = 0;
  for (const std::string& line : lines) {
    if (line.find(strike_separator) == std::string::npos) {
      widest = std::max(widest, line.size());
    } else {
      for (std::string_view s : strikes_of(line)) widest = std::max(widest, s.size());
    }
  }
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

void PageReader::put_line(std::string& line) {
  // A CR at the end of the line starts a strike that never comes.
  while (!line.empty() && line.back() == strike_separator) line.pop_back();
  const std::size_t wrap = layout_.wrap_columns;
  bool struck = line.find(strike_separator) != std::string::npos;
  if (!struck && (wrap == 0 || line.size() <= wrap)) {
    rows_.push_back({.strikes = std::move(line)});
    line.clear();
    return;
  }
  std::vector<std::string_view> strikes = strikes_of(line);
  std::size_t widest = 0;
  for (std::string_view s : strikes) widest = std::max(widest, s.size());
  std::size_t per_row = wrap == 0 ? std::max<std::size_t>(widest, 1) : wrap;
  std::size_t count = std::max<std::size_t>(1, (widest + per_row - 1) / per_row);
  auto part_of = [&](std::string_view s, std::size_t r) {
    return r * per_row < s.size() ? s.substr(r * per_row, per_row) : std::string_view();
  };
  // What a reader copies goes row after row, so a strike's piece on a row
  // before the last one an earlier strike inks is copied with that row.
  std::vector<std::vector<std::string_view>> texts(count);
  if (strikes.size() > 1 && count > 1) {
    auto blank = [&](char c) {
      auto b = static_cast<unsigned char>(c);
      return layout_.blanks ? (*layout_.blanks)[b] : b == ' ';
    };
    std::size_t inked_to = 0;  // the last row an earlier strike inks
    for (std::string_view s : strikes) {
      for (std::size_t r = 0; r < count; ++r) {
        std::string_view part = part_of(s, r);
        if (!part.empty()) texts[std::max(r, inked_to)].push_back(part);
      }
      std::size_t reach = s.size();
      while (reach > 0 && blank(s[reach - 1])) --reach;
      if (reach > 0) inked_to = std::max(inked_to, (reach - 1) / per_row);
    }
  }
  for (std::size_t r = 0; r < count; ++r) {
    std::string row;
    bool first = true;
    for (std::string_view s : strikes) {
      std::string_view part = part_of(s, r);
      if (part.empty()) continue;
      if (!first) row += strike_separator;
      row += part;
      first = false;
    }
    Row out{.strikes = std::move(row), .continued = r > 0};
    if (strikes.size() > 1 && count > 1) {
      for (std::size_t i = 0; i < texts[r].size(); ++i) {
        if (i > 0) out.text += strike_separator;
        out.text += texts[r][i];
      }
      out.own_text = out.text != out.strikes;
      if (!out.own_text) out.text.clear();
    }
    rows_.push_back(std::move(out));
  }
  line.clear();
}

std::size_t TextPage::row_of_line(std::size_t line) const {
  // Each continued row before the line's own start moves it one row on.
  std::size_t row = line;
  for (std::size_t c : continued) {
    if (c <= row) ++row;
  }
  return row;
}

bool PageReader::next(TextPage* page) {
  page->lines.clear();
  page->continued.clear();
  page->texts.clear();
  std::string line;
  // The columns of the strike being written: a line struck over begins
  // each strike at its first column.
  std::size_t column = 0;
  // A line that has begun, even one that holds nothing yet but an LF to
  // come, belongs to the page; a form feed right after an LF adds no line.
  bool line_open = false;
  // A CR whose next byte decides what it is: with an LF a line end, with
  // anything else a return to the line's start.
  bool cr_pending = false;
  bool was_cut = cut_;
  cut_ = false;
  const std::size_t max_lines = layout_.max_lines;
  auto full = [&] { return max_lines != 0 && page->lines.size() == max_lines; };
  for (;;) {
    while (!rows_.empty() && !full()) {
      Row& row = rows_.front();
      if (row.continued) page->continued.push_back(page->lines.size());
      if (row.own_text) page->texts.emplace_back(page->lines.size(), std::move(row.text));
      page->lines.push_back(std::move(row.strikes));
      rows_.pop_front();
    }
    if (!rows_.empty()) {
      cut_ = true;
      return true;
    }
    if (end_text_) return !page->lines.empty();
    if (end_page_) {
      end_page_ = false;
      // The page the form feed ends was already put out when it was cut.
      if (!(was_cut && page->lines.empty())) return true;
      was_cut = false;
    }
    if (full()) {
      cut_ = true;
      return true;
    }
    int c = get();
    if (cr_pending) {
      cr_pending = false;
      if (c != '\n' && column > 0) {
        line += strike_separator;
        column = 0;
      }
    }
    if (c == -1 || c == 0x1A) {
      // The Ctrl-Z that DOS puts at the end of a text ends it here too,
      // whatever follows.
      done_ = true;
      pos_ = end_;
      if (line_open) put_line(line);
      end_text_ = true;
      continue;
    }
    switch (c) {
      case '\r':
        saw_cr_ = true;
        if (layout_.cr_ends_lines) {
          put_line(line);
          column = 0;
          line_open = false;
        } else {
          cr_pending = true;
        }
        break;
      case '\n':
        saw_lf_ = true;
        put_line(line);
        column = 0;
        line_open = false;
        break;
      case '\f':
        if (line_open) put_line(line);
        column = 0;
        line_open = false;
        end_page_ = true;
        break;
      case '\t': {
        std::size_t n = tab_stop - column % tab_stop;
        line.append(n, ' ');
        column += n;
        line_open = true;
        break;
      }
      default:
        line += static_cast<char>(c);
        ++column;
        line_open = true;
        break;
    }
  }
}

}  // namespace print
