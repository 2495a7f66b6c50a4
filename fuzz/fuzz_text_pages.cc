// The cutting of a DOS text into printed pages, over random text fed in
// random reads: form feeds, CR LF and lone LF, lone CR, Ctrl-Z, tabs and
// lines of any length.
//
// The first byte chooses how the text arrives:
//   bits 0-5: the page length, 20 + the value (20 to 82 lines), or 63 for
//             pages of any length;
//   bit 6:    the reads return 1 to 4 bytes at a time (from the second
//             byte's low bits) instead of whatever is asked for;
//   bit 7:    the read after the first K bytes fails, K from the second
//             byte (times 16).
//
// The pages are checked against their definition: the text up to its first
// Ctrl-Z is cut at each form feed into pages, the last one only when
// something other than CRs follows the last form feed; a page's text is cut
// at each LF into lines, an LF that ends the page's text (CRs aside)
// ending its last line rather than beginning another; a line is cut at each
// CR into strikes, the empty ones dropped, joined by the strike separator;
// in each strike a TAB becomes the spaces to the next multiple of 8
// columns. Joined back with those line and page ends, the
// pages give the text. After a failed read the pages are those of the text
// read before it, and the reader says it failed. A page of more lines than
// the page length goes on over pages of that length, the last with what is
// left: no page is longer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "print/text_pages.h"

namespace {

using fuzz::show;
using Pages = std::vector<std::vector<std::string>>;

struct Mode {
  std::size_t page_length = 20;                // 0: any length
  std::size_t read_max = 0;                    // 0: as much as asked
  std::size_t fail_after = std::string::npos;  // bytes before the failed read
};

FUZZ_NO_COVERAGE std::string expand_tabs(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c == '\t') {
      out.append(8 - out.size() % 8, ' ');
    } else {
      out += c;
    }
  }
  return out;
}

// A line's strikes, each from the line's first column.
FUZZ_NO_COVERAGE std::string strikes(std::string_view line) {
  std::string out;
  for (std::size_t from = 0;;) {
    std::size_t cr = line.find('\r', from);
    std::string strike = expand_tabs(line.substr(from, cr == std::string::npos ? cr : cr - from));
    if (!strike.empty()) {
      if (!out.empty()) out += print::strike_separator;
      out += strike;
    }
    if (cr == std::string::npos) return out;
    from = cr + 1;
  }
}

FUZZ_NO_COVERAGE bool only_crs(std::string_view text) {
  return text.find_first_not_of('\r') == std::string_view::npos;
}

// The pages that the text must give.
FUZZ_NO_COVERAGE Pages model_pages(std::string_view raw, std::size_t page_length) {
  std::string text(raw.substr(0, raw.find('\x1A')));
  Pages pages;
  std::size_t start = 0;
  for (;;) {
    std::size_t ff = text.find('\f', start);
    std::string_view page = std::string_view(text).substr(
        start, ff == std::string::npos ? std::string::npos : ff - start);
    if (ff == std::string::npos && only_crs(page)) break;
    std::vector<std::string> lines;
    if (!only_crs(page)) {
      std::size_t last_nl = page.rfind('\n');
      if (last_nl != std::string::npos && only_crs(page.substr(last_nl + 1)))
        page = page.substr(0, last_nl);
      for (std::size_t from = 0;;) {
        std::size_t nl = page.find('\n', from);
        lines.push_back(strikes(page.substr(from, nl == std::string::npos ? nl : nl - from)));
        if (nl == std::string::npos) break;
        from = nl + 1;
      }
    }
    if (page_length == 0 || lines.size() <= page_length) {
      pages.push_back(std::move(lines));
    } else {
      for (std::size_t from = 0; from < lines.size(); from += page_length) {
        auto end =
            lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), from + page_length));
        pages.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(from), end);
      }
    }
    if (ff == std::string::npos) break;
    start = ff + 1;
  }
  return pages;
}

FUZZ_NO_COVERAGE std::string joined(const Pages& pages) {
  std::string out;
  for (const auto& page : pages) {
    for (const std::string& line : page) out += line + "\n";
    out += "\f";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Mode mode;
  mode.page_length = (data[0] & 0x3F) == 0x3F ? 0 : 20 + (data[0] & 0x3F);
  if (data[0] & 0x40) mode.read_max = 1 + (data[1] & 3);
  if (data[0] & 0x80) mode.fail_after = std::size_t{data[1]} * 16;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  std::size_t pos = 0;
  bool failed_read = false;
  print::PageReader reader(
      [&](char* buf, std::size_t n) -> std::ptrdiff_t {
        FUZZ_CHECK(!failed_read, "a read after the failed one");
        if (pos >= mode.fail_after) {
          failed_read = true;
          return -1;
        }
        std::size_t take = std::min({n, text.size() - pos, mode.fail_after - pos});
        if (mode.read_max) take = std::min(take, mode.read_max);
        std::memcpy(buf, text.data() + pos, take);
        pos += take;
        return static_cast<std::ptrdiff_t>(take);
      },
      mode.page_length);

  Pages pages;
  print::TextPage page;
  while (reader.next(&page)) {
    std::size_t widest = 0;
    for (const std::string& line : page.lines) {
      FUZZ_CHECK(line.find_first_of("\n\f\t\x1A") == std::string::npos,
                 "a line holds a control the page takes: " + show(line));
      for (std::string_view strike : print::strikes_of(line)) {
        FUZZ_CHECK(!strike.empty() || line.empty(), "an empty strike: " + show(line));
        widest = std::max(widest, strike.size());
      }
    }
    FUZZ_CHECK(page.columns() == widest, "columns() is " + std::to_string(page.columns()));
    FUZZ_CHECK(mode.page_length == 0 || page.lines.size() <= mode.page_length,
               "a page of " + std::to_string(page.lines.size()) + " lines, longer than " +
                   std::to_string(mode.page_length));
    pages.push_back(page.lines);
  }
  // A Ctrl-Z ends the text where it stands: a read error after it is never
  // met.
  const std::size_t z = text.find('\x1A');
  const bool reached_failure =
      mode.fail_after <= text.size() && (z == std::string_view::npos || z >= mode.fail_after);
  FUZZ_CHECK(reader.failed() == reached_failure,
             std::string("failed() is ") + (reader.failed() ? "true" : "false"));
  const Pages want =
      model_pages(reached_failure ? text.substr(0, mode.fail_after) : text, mode.page_length);
  FUZZ_CHECK(pages == want,
             "pages:\n" + show(joined(pages), 2000) + "\nwanted:\n" + show(joined(want), 2000));
  FUZZ_CHECK(reader.next(&page) == false, "a page after the end");
  return 0;
}
