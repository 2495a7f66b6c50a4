#include "refbook/page.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string_view>

namespace refbook {
namespace {

constexpr std::string_view margin = "          ";
constexpr std::string_view header_line =
    "TAVRO(tm) Text Editing System             Reference Manual";
constexpr std::string_view title_banner = "TAVRO(tm) Text Editing System\n";
constexpr std::string_view title_rule = "_____________________________";
constexpr std::string_view author = "The TAVRO developers";
constexpr std::string_view footer_notice = "TAVRO User Reference Manual";
constexpr std::string_view contents_title = "Table of Contents";
constexpr std::string_view contents_underline = "_________________";
constexpr std::string_view section_filler = "................... Section ";

// Each entry is a format whose "%s" takes section_filler; the empty entry
// ends the list.
constexpr std::array<std::string_view, 26> contents_lines = {
    "Introduction",
    "Starting the Editor",
    "How to Use this Manual",
    "Pull-Down Menus  ...........%s 1",
    "Help System  ...............%s 2",
    "Using a Mouse  .............%s 3",
    "Files and Windows  .........%s 4",
    "Message Line Editor  .......%s 5",
    "File Menu  .................%s 6",
    "Elevator Symbol  ...........%s 7",
    "File Commands  .............%s 8",
    "Edit Commands  .............%s 9",
    "Search and Replace Commands %s10",
    "Window Commands  ...........%s11",
    "Block Text Commands  .......%s12",
    "Miscellaneous Commands  ....%s13",
    "Cursor Movement  ...........%s14",
    "Word Processing Commands  ..%s15",
    "Configuration Options  .....%s16",
    "Macro Commands  ............%s17",
    "Embedded Printer Codes  ....%s18",
    "Command Line Options  ......%s19",
    "Environment Settings  ......%s20",
    "Sizes and Limits  ..........%s21",
    "User Defined Help  .........%s22",
    "",
};

// A side-document read takes at most this many characters, newline
// included, like the help text; a longer line arrives in pieces.
constexpr std::size_t line_limit = 126;

// printf's "%Ns" for a text that has no NUL.
std::string right_aligned(std::string_view text, std::size_t width) {
  std::string out;
  if (text.size() < width) out.assign(width - text.size(), ' ');
  out += text;
  return out;
}

}  // namespace

bool Page::write(std::string_view text) {
  for (std::size_t at = text.find('\f'); at != std::string_view::npos;
       at = text.find('\f', at + 1)) {
    // A help page is called by the number of the footer that ends it; a
    // form feed of the help text itself ends a page before that footer.
    map.page_names.push_back(!section.empty() ? section
                             : at_footer      ? std::to_string(page_number)
                                              : std::to_string(page_number + 1));
  }
  return out.write(text);
}

void write_margin(Page& page) { page.write(margin); }

void write_page_header(Page& page) {
  page.write("\n");
  write_margin(page);
  page.write(header_line);
  page.write("\n\n\n");
}

void write_page_footer(Page& page) {
  while (page.line_count < page.page_length - 4) {
    page.write("\n");
    ++page.line_count;
  }
  page.write("\n\n");
  write_margin(page);
  ++page.page_number;
  // "%-51sPage %2d\n\f": the notice fills 51 columns, the number at least 2.
  std::string footer(footer_notice);
  footer.resize(std::max<std::size_t>(footer.size(), 51), ' ');
  footer += "Page ";
  footer += right_aligned(std::to_string(page.page_number), 2);
  footer += "\n";
  page.write(footer);
  page.at_footer = true;
  page.write("\f");
  page.at_footer = false;
  page.line_count = 0;
}

void write_title_page(Page& page) {
  page.section = "Title";
  page.add_landmark("Title Page");
  page.write(std::string(15, '\n'));
  write_margin(page);
  page.write(title_banner);
  write_margin(page);
  page.write(std::string(title_rule) + "\n");
  page.write(std::string(25, '\n'));
  write_margin(page);
  page.write(right_aligned(author, 58) + "\n");
  write_margin(page);
  page.write(std::string(title_rule) + std::string(title_rule) + "\n");
  page.write("\f");
}

void copy_side_document(Page& page, dos::Env& env, const std::string& name, bool indent) {
  std::unique_ptr<dos::Reader> doc = dos::open_reader(env, name, dos::Mode::text);
  if (!doc) return;
  // DOS shows its names in capitals.
  std::string shown = name;
  for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  page.section = shown;
  page.add_landmark(shown);
  std::size_t first = page.map.page_names.size();
  std::string_view line;
  while (doc->read_line(line_limit, &line)) {
    if (page.line_count == 0) {
      page.write("\n\n\n\n");
      page.line_count = 4;
    }
    if (indent) write_margin(page);
    page.write(line);
    // Only a form feed in the first column starts a new page; the document
    // put it there to break its own page.
    if (line.front() == '\f') {
      page.line_count = 0;
    } else {
      ++page.line_count;
    }
    if (page.line_count == page.page_length - 4) {
      page.write("\f");
      page.line_count = 0;
    }
  }
  page.write("\f");
  doc->close();  // read-only: nothing can be lost at its close
  // A document of several pages numbers them.
  std::size_t count = page.map.page_names.size() - first;
  for (std::size_t i = 0; count > 1 && i < count; ++i) {
    page.map.page_names[first + i] += " " + std::to_string(i + 1);
  }
}

void write_contents(Page& page) {
  page.section = "Contents";
  page.add_landmark(std::string(contents_title));
  page.write("\n\n");
  write_margin(page);
  page.write(right_aligned(contents_title, 39) + "\n");
  write_margin(page);
  page.write(right_aligned(contents_underline, 39) + "\n\n\n");
  for (std::string_view entry : contents_lines) {
    if (entry.empty()) break;
    write_margin(page);
    std::string text(entry);
    if (std::size_t at = text.find("%s"); at != std::string::npos) {
      text.replace(at, 2, section_filler);
    }
    page.write(text + "\n\n");
  }
  page.write("\f");
  page.section.clear();
}

}  // namespace refbook
