// The printed page of MANUAL.REF: a 10-column margin and a 58-column body,
// pages ended by a form feed, and the sections that come before the help
// text (title page, side documents, table of contents).
#ifndef REFBOOK_PAGE_H_
#define REFBOOK_PAGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/env.h"
#include "dos/stream.h"

namespace refbook {

// Where the parts of the manual begin, for a reader who wants to go
// straight to one: its title, in the manual's own code page, the printed
// page, counted from 0, on which it begins, and the line of that page,
// counted from 0 (the page's first for a part that begins a page). A
// command's topic is held by the heading of the help section before it
// (level 1); every other part stands on its own (level 0).
struct Landmark {
  std::string title;
  std::int64_t page = 0;
  std::int64_t line = 0;
  int level = 0;
};

// What each printed page is and where each part begins, gathered as the
// pages are written: a page is one form feed of the manual.
struct ManualMap {
  // One a page: "Title", a side document's name, "Contents", or for a
  // help page the number its footer prints.
  std::vector<std::string> page_names;
  std::vector<Landmark> landmarks;
};

struct Page {
  explicit Page(dos::Writer& manual) : out(manual) {}

  // Writes to the manual, noting each page that a form feed ends. False
  // once a write of the manual has failed.
  bool write(std::string_view text);
  // The printed pages ended so far: the page now being written, from 0.
  std::int64_t pages_done() const { return static_cast<std::int64_t>(map.page_names.size()); }
  // A landmark at the line now to be written.
  void add_landmark(std::string title, int level = 0) {
    map.landmarks.push_back({std::move(title), pages_done(), line_count, level});
  }

  dos::Writer& out;
  ManualMap map;
  // What the pages now written are called; empty for the numbered help
  // pages.
  std::string section;
  // True while the footer's form feed is written, which ends the page its
  // number belongs to.
  bool at_footer = false;
  // Lines per printed page, at least 20 once the run gets this far.
  std::int16_t page_length = 0;
  // Lines written on the current page; 0 when no page is open.
  std::int64_t line_count = 0;
  // Footers written so far: the number of the last numbered page.
  std::int64_t page_number = 0;
};

void write_margin(Page& page);

// One empty line, the header line, two empty lines. The caller counts them.
void write_page_header(Page& page);

// Fills the page with empty lines up to its last four, then two empty
// lines, the numbered footer line and the form feed; closes the page.
void write_page_footer(Page& page);

void write_title_page(Page& page);

// Copies a text file of the current directory in pages of four empty lines
// and page_length - 8 lines of the file; `indent` puts the margin before
// each line. A file that cannot be opened is skipped without a trace.
void copy_side_document(Page& page, dos::Env& env, const std::string& name, bool indent);

void write_contents(Page& page);

}  // namespace refbook

#endif  // REFBOOK_PAGE_H_
