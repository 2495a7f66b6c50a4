// The PDF of a DOS text, written by print/pdf_file.h: one font, a subset of
// the TrueType font holding the glyphs the text uses, drawn on the grid of
// a line printer at one scale for the whole document.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "dos/output_file.h"
#include "print/codepage.h"
#include "print/cp437.h"
#include "print/paper.h"
#include "print/pdf.h"
#include "print/pdf_file.h"
#include "print/text_pages.h"
#include "print/truetype.h"

namespace print {
namespace {

// PDF units are points, 72 to the inch.
constexpr double points_per_inch = 72;
constexpr double column_pitch = points_per_inch / 10;  // 10 characters an inch
constexpr double line_pitch = points_per_inch / 6;     // 6 lines an inch
constexpr double side_margin = points_per_inch / 4;
constexpr double top_margin = points_per_inch / 2;  // and bottom
// Antialiasing spreads the ink of a glyph on the edge of the printable area
// a little further; this keeps it inside.
constexpr double edge_slack = 1;

// How many whole rows or columns fit in a room that holds `fits` of them,
// at least one: a paper smaller than its margins (a10 turned) leaves less
// than none, and the text is then drawn past them rather than not at all.
std::size_t whole_count(double fits) {
  double whole = std::floor(fits + 1e-9);
  return whole < 1 ? 1 : static_cast<std::size_t>(whole);
}

// The smallest type a page is drawn in, in points: a longer line goes on
// over further rows instead.
constexpr double smallest_type = 6;
// The most kids of a node of the page tree.
constexpr std::size_t pages_per_node = 64;

PdfOutcome failure(bool read_failed, std::string reason) {
  return {.ok = false, .read_failed = read_failed, .reason = std::move(reason)};
}

// The text being read, from its start as often as a pass needs it: opened
// afresh for each pass, through the environment, which takes any name the
// system does.
class TextFile {
 public:
  TextFile(dos::Env& env, const std::string& path) : env_(env), path_(path) { open(); }
  ~TextFile() { close(); }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  bool is_open() const { return file_ != nullptr; }
  bool rewind() {
    close();
    return open();
  }
  ByteSource source() {
    return [this](char* buf, std::size_t n) -> std::ptrdiff_t {
      std::ptrdiff_t got = file_->read(buf, n);
      if (got < 0) reason_ = env_.last_error();
      return got;
    };
  }
  const std::string& reason() const { return reason_; }

 private:
  bool open() {
    file_ = env_.open_read(path_);
    if (file_) return true;
    // A directory is refused at the open, where the system would have let
    // its first read fail.
    reason_ =
        env_.kind_of(path_) == dos::FileKind::directory ? std::strerror(EISDIR) : env_.last_error();
    return false;
  }
  void close() {
    if (file_) file_->close();  // read only: its close loses nothing
    file_.reset();
  }

  dos::Env& env_;
  std::string path_;
  std::unique_ptr<dos::File> file_;
  std::string reason_;
};

// What a pass over the text finds out.
struct Survey {
  std::size_t pages = 0;
  std::size_t widest = 0;   // columns
  std::size_t tallest = 0;  // rows
  std::array<bool, 256> used{};
  bool saw_lf = false;
  bool saw_cr = false;
};

bool survey(TextFile& text, const PageLayout& layout, Survey* out) {
  if (!text.rewind()) return false;
  PageReader reader(text.source(), layout);
  TextPage page;
  Survey s;
  while (reader.next(&page)) {
    ++s.pages;
    s.tallest = std::max(s.tallest, page.lines.size());
    for (const std::string& line : page.lines) {
      for (char c : line) s.used[static_cast<unsigned char>(c)] = true;
    }
    s.widest = std::max(s.widest, page.columns());
  }
  s.used[static_cast<unsigned char>(strike_separator)] = false;
  s.saw_lf = reader.saw_line_feed();
  s.saw_cr = reader.saw_carriage_return();
  *out = s;
  return !reader.failed();
}

// The date of the text's last change, as the header shows it (local time).
std::string file_date(const std::string& path) {
  std::error_code ec;
#ifdef _WIN32
  // Names are UTF-8 here; the system's own names are wide.
  std::filesystem::path name(std::u8string(path.begin(), path.end()));
#else
  std::filesystem::path name(path);
#endif
  auto when = std::filesystem::last_write_time(name, ec);
  if (ec) return "";
  auto sys =
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(when));
  std::time_t t = std::chrono::system_clock::to_time_t(sys);
  const std::tm* local = std::localtime(&t);
  char date[32] = "";
  if (local) std::strftime(date, sizeof date, "%Y-%m-%d", local);
  return date;
}

// The creation date: SOURCE_DATE_EPOCH when it is a count of seconds,
// else now; in PDF's form, in UTC.
std::string creation_date() {
  std::time_t t = std::time(nullptr);
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch && *epoch && std::strspn(epoch, "0123456789") == std::strlen(epoch)) {
    errno = 0;
    unsigned long long seconds = std::strtoull(epoch, nullptr, 10);
    if (errno == 0 && static_cast<unsigned long long>(static_cast<std::time_t>(seconds)) == seconds)
      t = static_cast<std::time_t>(seconds);
  }
  const std::tm* utc = std::gmtime(&t);
  char date[40] = "D:19700101000000Z";
  if (utc) std::strftime(date, sizeof date, "D:%Y%m%d%H%M%SZ", utc);
  return date;
}

std::string code_point_name(char32_t cp) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  return code;
}

std::string ref(int number) { return std::to_string(number) + " 0 R"; }

std::string hex2(unsigned code, int bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int shift = bytes * 8 - 4; shift >= 0; shift -= 4) out += digits[(code >> shift) & 0xF];
  return out;
}

// The characters of the document and how its content strings name them.
// The text's bytes are their own codes, one byte each, in a font whose
// encoding maps them to glyphs; a header character that no byte of the
// code page shows takes a byte that the text does not use, or, when every
// byte is taken, a code of two bytes in a second font over the same glyphs.
struct Coding {
  // The glyph of the font for each one-byte code, and its text; unused
  // codes have no entry.
  std::array<std::optional<std::pair<std::uint16_t, char32_t>>, 256> byte_codes;
  std::map<char32_t, unsigned> byte_of;                        // header characters
  std::vector<std::pair<std::uint16_t, char32_t>> wide_codes;  // code = index
  std::map<char32_t, unsigned> wide_of;
  // The glyphs in the order of their CIDs, from 1; CID 0 is glyph 0.
  std::vector<std::uint16_t> glyphs;
  std::map<std::uint16_t, unsigned> cid_of;

  unsigned cid(std::uint16_t glyph) {
    if (glyph == 0) return 0;
    auto [it, added] = cid_of.emplace(glyph, static_cast<unsigned>(glyphs.size() + 1));
    if (added) glyphs.push_back(glyph);
    return it->second;
  }
};

// A run of header text in content-stream form: the font and the string.
struct Shown {
  bool wide = false;
  std::string bytes;
};

class Renderer {
 public:
  Renderer(const TrueTypeFont& font, const PdfOptions& options, const PaperSize& paper)
      : font_(font), options_(options), paper_(paper) {}

  // Everything known before the first page: the codes, the scale.
  std::string plan(const Survey& s, const std::string& date, PageLayout* layout);
  void begin(PdfFile* pdf);
  void put_page(const TextPage& page);
  std::size_t pages() const { return page_objects_.size(); }
  void finish();
  int catalog() const { return catalog_; }
  void set_total(std::size_t total) { total_pages_ = total; }
  int info() const { return info_; }

 private:
  std::vector<Shown> shown(const std::u32string& text);
  void add_header_characters(const std::u32string& text, std::array<bool, 256>& taken);
  std::string header_content(std::size_t number);
  void write_font();
  void write_outline();
  void write_page_tree();
  double text_top() const { return paper_.height - top_margin - edge_slack; }

  const TrueTypeFont& font_;
  const PdfOptions& options_;
  PaperSize paper_;
  PdfFile* pdf_ = nullptr;
  Coding coding_;
  bool header_ = false;
  std::u32string header_name_, header_date_;
  std::size_t total_pages_ = 0;
  // The font size at full scale, the advance in thousandths of it, and
  // where the rows' baselines and the font's reach lie at full scale.
  double size_ = 0;
  int advance_ = 600;
  double baseline_ = 0, overshoot_ = 0;
  double scale_ = 1;
  std::size_t columns_ = 1;  // the text's width, for the header
  bool wrapped_ = false;
  double room_x_ = 0, room_y_ = 0;
  int catalog_ = 0, pages_ = 0, info_ = 0, font_object_ = 0, wide_font_ = 0, outline_root_ = 0;
  std::vector<int> page_objects_;
  // The page tree: the first pages sit in its root, every later group of
  // pages in a node of its own, reserved as the group begins, so that no
  // node's list of kids grows with the document.
  std::vector<int> groups_;
  // Where each outline entry leads: its page object and the top of its
  // line, in the order of options_.outline.
  std::vector<std::pair<int, double>> destinations_;
  std::vector<std::size_t> outline_order_;  // entries by page
  std::size_t next_entry_ = 0;
};

void Renderer::add_header_characters(const std::u32string& text, std::array<bool, 256>& taken) {
  const std::array<char32_t, 256>& glyphs = codepage_glyphs(options_.codepage);
  for (char32_t c : text) {
    if (coding_.byte_of.count(c) || coding_.wide_of.count(c)) continue;
    std::optional<unsigned> code;
    // A byte of the code page that shows it, the plain one first.
    if (c < 0x7F && glyphs[c] == c) code = static_cast<unsigned>(c);
    for (unsigned b = 0; !code && b < 256; ++b) {
      if (glyphs[b] == c) code = b;
    }
    if (code && (!taken[*code] || coding_.byte_codes[*code])) {
      if (!coding_.byte_codes[*code]) {
        coding_.byte_codes[*code] = std::pair{font_.glyph_of(glyphs[*code]), glyphs[*code]};
      }
      taken[*code] = true;
      coding_.byte_of[c] = *code;
      continue;
    }
    // A code the text leaves free, from the top down.
    unsigned free = 256;
    for (unsigned b = 256; b-- > 0;) {
      if (!taken[b]) {
        free = b;
        break;
      }
    }
    // A character the font lacks is drawn as its missing glyph, glyph 0,
    // and keeps its text.
    std::uint16_t glyph = font_.glyph_of(c);
    if (free < 256) {
      taken[free] = true;
      coding_.byte_codes[free] = std::pair{glyph, c};
      coding_.byte_of[c] = free;
    } else {
      coding_.wide_of[c] = static_cast<unsigned>(coding_.wide_codes.size());
      coding_.wide_codes.emplace_back(glyph, c);
    }
  }
}

std::string Renderer::plan(const Survey& s, const std::string& date, PageLayout* layout) {
  const std::array<char32_t, 256>& glyphs = codepage_glyphs(options_.codepage);
  std::array<bool, 256> taken = s.used;
  for (unsigned b = 0; b < 256; ++b) {
    if (!s.used[b]) continue;
    char32_t cp = glyphs[b];
    std::uint16_t glyph = font_.glyph_of(cp);
    if (glyph == 0 && cp != U' ') {
      return "the font '" + options_.font_family + "' has no glyph for " + code_point_name(cp);
    }
    coding_.byte_codes[b] = std::pair{glyph, cp};
  }
  if (options_.header) {
    header_ = true;
    header_name_ = decode_utf8(options_.header_name);
    header_date_ = decode_utf8(date);
    add_header_characters(header_name_, taken);
    add_header_characters(header_date_, taken);
    add_header_characters(U"Page 0123456789of", taken);
  }

  const FontMetrics& m = font_.metrics();
  std::uint16_t unit = font_.glyph_of(U'M');
  int advance_units = font_.advance_of(unit);
  if (advance_units <= 0) advance_units = m.units_per_em * 6 / 10;
  advance_ = static_cast<int>(std::lround(advance_units * 1000.0 / m.units_per_em));
  // The size that makes one character as wide as a column.
  size_ = column_pitch * 1000 / advance_;
  double ascent = size_ * m.ascent / m.units_per_em;
  double descent = -size_ * m.descent / m.units_per_em;
  // The font's full height, ascent and descent, centred on the line: where
  // it is taller than a line, box-drawing lines overlap and join.
  baseline_ = line_pitch / 2 + (ascent - descent) / 2;
  overshoot_ = std::max(0.0, (ascent + descent - line_pitch) / 2);

  const double room_x = paper_.width - 2 * (side_margin + edge_slack);
  room_x_ = room_x;
  room_y_ = paper_.height - 2 * (top_margin + edge_slack);
  auto height = [&](std::size_t rows) {
    return static_cast<double>(std::max<std::size_t>(1, rows)) * line_pitch + 2 * overshoot_;
  };
  const double smallest = smallest_type / size_;
  std::size_t widest = std::max<std::size_t>(1, s.widest);
  double by_width = std::min(1.0, room_x / (static_cast<double>(widest) * column_pitch));
  double by_height = std::min(1.0, room_y_ / height(s.tallest));
  // A hair of room for the rounding of the figures written.
  auto fits = [&](std::size_t columns, double scale) {
    return static_cast<double>(columns) * column_pitch * scale <= room_x + 1e-6;
  };
  if (layout->max_lines == 0) {
    // Every page of the text is one PDF page: the height always fits.
    scale_ = std::min(std::max(by_width, smallest), by_height);
  } else {
    scale_ = std::max(std::min(by_width, by_height), smallest);
    std::size_t rows = whole_count((room_y_ / scale_ - 2 * overshoot_) / line_pitch);
    layout->max_lines = std::min(layout->max_lines, rows);
  }
  if (!fits(widest, scale_)) {
    layout->wrap_columns = whole_count(room_x / (column_pitch * scale_));
    wrapped_ = true;
  }
  columns_ = layout->wrap_columns ? layout->wrap_columns : widest;

  // The CIDs in the order of the codes, so that the same text gives the
  // same numbers.
  for (unsigned b = 0; b < 256; ++b) {
    if (coding_.byte_codes[b]) coding_.cid(coding_.byte_codes[b]->first);
  }
  for (const auto& [glyph, cp] : coding_.wide_codes) coding_.cid(glyph);
  return "";
}

void Renderer::begin(PdfFile* pdf) {
  pdf_ = pdf;
  page_objects_.reserve(total_pages_);
  catalog_ = pdf->reserve();
  pages_ = pdf->reserve();
  info_ = pdf->reserve();
  font_object_ = pdf->reserve();
  if (!coding_.wide_codes.empty()) wide_font_ = pdf->reserve();
  // The outline's entries as their pages come.
  outline_order_.resize(options_.outline.size());
  for (std::size_t i = 0; i < outline_order_.size(); ++i) outline_order_[i] = i;
  std::stable_sort(outline_order_.begin(), outline_order_.end(), [&](std::size_t a, std::size_t b) {
    return options_.outline[a].page < options_.outline[b].page;
  });
  destinations_.assign(options_.outline.size(), {0, 0});
}

std::vector<Shown> Renderer::shown(const std::u32string& text) {
  std::vector<Shown> runs;
  for (char32_t c : text) {
    bool wide = !coding_.byte_of.count(c);
    if (runs.empty() || runs.back().wide != wide) runs.push_back({wide, {}});
    if (wide) {
      unsigned code = coding_.cid(coding_.wide_codes[coding_.wide_of.at(c)].first);
      runs.back().bytes += static_cast<char>(code >> 8);
      runs.back().bytes += static_cast<char>(code & 0xFF);
    } else {
      runs.back().bytes += static_cast<char>(coding_.byte_of.at(c));
    }
  }
  return runs;
}

std::string Renderer::header_content(std::size_t number) {
  std::u32string page_text;
  for (char c : "Page " + std::to_string(number) + " of " + std::to_string(total_pages_))
    page_text += static_cast<char32_t>(c);
  const double pitch = column_pitch * scale_;
  const double left = side_margin + edge_slack;
  // The header spans the text, or as much more as it needs itself: the
  // date centred, a blank at least on either side of it.
  std::size_t need =
      header_date_.size() + 2 * (std::max(header_name_.size(), page_text.size()) + 1);
  // Never wider than the paper's printable width.
  double width = std::min(static_cast<double>(std::max(columns_, need)) * pitch, room_x_);
  // In the top margin, clear of the text and of its font's reach.
  double y =
      paper_.height - (top_margin + edge_slack) + scale_ * (line_pitch * 0.4 + overshoot_) - 1;
  std::string out = "BT\n";
  auto put = [&](const std::u32string& text, double x) {
    if (text.empty()) return;
    out += "1 0 0 1 " + pdf_number(x) + " " + pdf_number(y) + " Tm\n";
    for (const Shown& run : shown(text)) {
      out += (run.wide ? "/F2 " : "/F1 ") + pdf_number(size_ * scale_, 4) + " Tf" +
             pdf_literal(run.bytes) + "Tj\n";
    }
  };
  put(header_name_, left);
  put(header_date_, left + (width - static_cast<double>(header_date_.size()) * pitch) / 2);
  put(page_text, left + width - static_cast<double>(page_text.size()) * pitch);
  return out + "ET\n";
}

void Renderer::put_page(const TextPage& page) {
  std::size_t number = page_objects_.size();
  int page_object = pdf_->reserve();
  int contents = pdf_->reserve();
  page_objects_.push_back(page_object);
  if (number >= pages_per_node && number % pages_per_node == 0) groups_.push_back(pdf_->reserve());
  int parent = number < pages_per_node ? pages_ : groups_.back();

  // A page of the text that wraps within its PDF page may need smaller
  // type still to hold its rows.
  double scale = scale_;
  if (wrapped_ && options_.page_lines == 0) {
    double need = static_cast<double>(std::max<std::size_t>(1, page.lines.size())) * line_pitch +
                  2 * overshoot_;
    scale = std::min(scale, room_y_ / need);
  }
  std::string out;
  if (header_) out += header_content(number + 1);
  // The grid at full scale, its origin at the top left of the text.
  out += "BT\n" + pdf_number(scale, 6) + " 0 0 " + pdf_number(scale, 6) + " " +
         pdf_number(side_margin + edge_slack) + " " + pdf_number(text_top()) + " Tm\n/F1 " +
         pdf_number(size_, 4) + " Tf " + pdf_number(line_pitch) + " TL\n0 " +
         pdf_number(line_pitch - overshoot_ - baseline_, 4) + " Td\n";
  const std::array<char32_t, 256>& glyphs = codepage_glyphs(options_.codepage);
  auto blank = [&](char c) { return glyphs[static_cast<unsigned char>(c)] == U' '; };
  // What a viewer copies: a span's text is taken as written, where the
  // glyphs alone would not give it back.
  auto actual = [&](std::string_view bytes) {
    std::string text;
    for (char c : bytes) text += utf8(glyphs[static_cast<unsigned char>(c)]);
    return "/Span<</ActualText" + pdf_text_string(text) + ">>BDC";
  };
  std::size_t skipped = 0;  // empty rows not yet stepped over
  auto own_text = page.texts.begin();
  for (std::size_t index = 0; index < page.lines.size(); ++index) {
    std::vector<std::string_view> strikes = strikes_of(page.lines[index]);
    // Trailing blanks have no ink and no text worth selecting.
    auto trim = [&](std::vector<std::string_view>& pieces) {
      for (std::string_view& piece : pieces) {
        std::size_t used = piece.size();
        while (used > 0 && blank(piece[used - 1])) --used;
        piece = piece.substr(0, used);
      }
    };
    trim(strikes);
    // The pieces of text this row is copied as, where they are not its
    // strikes in order.
    std::vector<std::string_view> pieces;
    bool moved = own_text != page.texts.end() && own_text->first == index;
    if (moved) {
      pieces = strikes_of(own_text->second);
      trim(pieces);
      ++own_text;
    }
    std::size_t inked = 0;
    for (std::string_view strike : strikes) inked += strike.empty() ? 0 : 1;
    if (inked == 0) {
      ++skipped;
      continue;
    }
    out += skipped == 0 ? std::string("T*")
                        : "0 " + pdf_number(-line_pitch * static_cast<double>(skipped + 1)) + " Td";
    skipped = 0;
    // A viewer takes blanks for gaps of any width, and a no-break space
    // for a gap too: runs of them carry their text, as does a row struck
    // over, whose text is its strikes one after another.
    bool whole = inked > 1 || moved;
    for (std::string_view strike : strikes) {
      for (char c : strike) whole = whole || (glyphs[static_cast<unsigned char>(c)] == 0x00A0);
    }
    if (whole) {
      std::string text;
      for (std::string_view piece : moved ? pieces : strikes) text += piece;
      out += actual(text);
      bool first = true;
      for (std::string_view strike : strikes) {
        if (strike.empty()) continue;
        // Back to the start of the row, to strike over it.
        if (!first) out += " 0 0 Td";
        out += pdf_literal(strike) + "Tj";
        first = false;
      }
      out += " EMC\n";
      continue;
    }
    std::string_view strike;
    for (std::string_view s : strikes) {
      if (!s.empty()) strike = s;
    }
    std::size_t plain = 0;  // where the bytes not yet shown begin
    for (std::size_t col = 0; col < strike.size();) {
      if (!blank(strike[col])) {
        ++col;
        continue;
      }
      std::size_t end = col;
      while (end < strike.size() && blank(strike[end])) ++end;
      // A single blank between two words is a gap any viewer reads
      // right; a single leading one joins the glyph after it.
      if (end == col + 1 && col > 0) {
        col = end;
        continue;
      }
      if (end == col + 1) ++end;
      if (col > plain) out += pdf_literal(strike.substr(plain, col - plain)) + "Tj";
      out += actual(strike.substr(col, end - col)) + pdf_literal(strike.substr(col, end - col)) +
             "Tj EMC";
      plain = col = end;
    }
    if (plain < strike.size()) out += pdf_literal(strike.substr(plain)) + "Tj";
    out += "\n";
  }
  out += "ET\n";

  // The outline's entries on this page lead to the top of their line.
  for (; next_entry_ < outline_order_.size() &&
         options_.outline[outline_order_[next_entry_]].page <= number;
       ++next_entry_) {
    const OutlineEntry& entry = options_.outline[outline_order_[next_entry_]];
    if (entry.page < number) continue;
    double top =
        text_top() - scale * static_cast<double>(page.row_of_line(entry.line)) * line_pitch;
    destinations_[outline_order_[next_entry_]] = {page_object, top};
  }

  pdf_->put_stream(contents, "", out);
  pdf_->put(page_object,
            "<</Type/Page/Parent " + ref(parent) + "/Contents " + ref(contents) + ">>");
  if (options_.on_progress) options_.on_progress(number + 1, total_pages_);
}

void Renderer::write_font() {
  std::vector<std::uint16_t> new_ids;
  // Without the font's hinting: viewers scale the outlines as they are,
  // and the subset is half the size.
  std::string subset = font_.subset(coding_.glyphs, &new_ids, /*hinted=*/false);
  const FontMetrics& m = font_.metrics();
  // The subset's tag: six capitals that follow from the glyphs it holds.
  ContentHash tag_hash;
  for (std::uint16_t g : coding_.glyphs) {
    char b[2] = {static_cast<char>(g >> 8), static_cast<char>(g & 0xFF)};
    tag_hash.add(std::string_view(b, 2));
  }
  std::string digest = tag_hash.hex();
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    unsigned v = static_cast<unsigned>(
        std::stoul(digest.substr(static_cast<std::size_t>(i) * 2, 2), nullptr, 16));
    tag += static_cast<char>('A' + v % 26);
  }
  std::string name = tag + "+" + (m.postscript_name.empty() ? "Font" : m.postscript_name);
  auto per_mille = [&](int units) {
    return std::to_string(std::lround(units * 1000.0 / m.units_per_em));
  };

  int descendant = pdf_->reserve();
  int descriptor = pdf_->reserve();
  int file = pdf_->reserve();
  int cid_map = pdf_->reserve();
  int encoding = pdf_->reserve();
  int to_unicode = pdf_->reserve();

  pdf_->put_stream(file, "/Length1 " + std::to_string(subset.size()), subset);
  std::string map;
  map += '\0';
  map += '\0';
  for (std::size_t k = 0; k < new_ids.size(); ++k) {
    map += static_cast<char>(new_ids[k] >> 8);
    map += static_cast<char>(new_ids[k] & 0xFF);
  }
  pdf_->put_stream(cid_map, "", map);

  const std::string system = "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>";
  std::string cmap =
      "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n" + system +
      " def\n/CMapName/TAVRO-Bytes def\n/CMapType 1 def\n1 begincodespacerange\n<00><FF>\n"
      "endcodespacerange\n";
  std::vector<std::pair<unsigned, unsigned>> cids;
  std::vector<std::pair<std::uint32_t, char32_t>> texts;
  for (unsigned b = 0; b < 256; ++b) {
    if (!coding_.byte_codes[b]) continue;
    cids.emplace_back(b, coding_.cid(coding_.byte_codes[b]->first));
    texts.emplace_back(b, coding_.byte_codes[b]->second);
  }
  for (std::size_t at = 0; at < cids.size(); at += 100) {
    std::size_t end = std::min(cids.size(), at + 100);
    cmap += std::to_string(end - at) + " begincidchar\n";
    for (std::size_t k = at; k < end; ++k)
      cmap += "<" + hex2(cids[k].first, 1) + "> " + std::to_string(cids[k].second) + "\n";
    cmap += "endcidchar\n";
  }
  cmap += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
  pdf_->put_stream(encoding, "/Type/CMap/CMapName/TAVRO-Bytes" + system, cmap);
  pdf_->put_stream(to_unicode, "", to_unicode_cmap(texts, 1));

  pdf_->put(descriptor, "<</Type/FontDescriptor/FontName/" + name + "/Flags " +
                            std::to_string(4 | (m.fixed_pitch ? 1 : 0)) + "/FontBBox[" +
                            per_mille(m.x_min) + " " + per_mille(m.y_min) + " " +
                            per_mille(m.x_max) + " " + per_mille(m.y_max) + "]/ItalicAngle " +
                            pdf_number(m.italic_angle) + "/Ascent " + per_mille(m.ascent) +
                            "/Descent " + per_mille(m.descent) + "/CapHeight " +
                            per_mille(m.cap_height) + "/StemV 80/FontFile2 " + ref(file) + ">>");
  std::size_t last_cid = coding_.glyphs.size();
  pdf_->put(descendant, "<</Type/Font/Subtype/CIDFontType2/BaseFont/" + name + system +
                            "/FontDescriptor " + ref(descriptor) + "/DW " +
                            std::to_string(advance_) + "/W[0 " + std::to_string(last_cid) + " " +
                            std::to_string(advance_) + "]/CIDToGIDMap " + ref(cid_map) + ">>");
  pdf_->put(font_object_, "<</Type/Font/Subtype/Type0/BaseFont/" + name + "/Encoding " +
                              ref(encoding) + "/DescendantFonts[" + ref(descendant) +
                              "]/ToUnicode " + ref(to_unicode) + ">>");
  if (wide_font_ != 0) {
    int wide_unicode = pdf_->reserve();
    std::vector<std::pair<std::uint32_t, char32_t>> wide_texts;
    for (const auto& [glyph, cp] : coding_.wide_codes)
      wide_texts.emplace_back(coding_.cid(glyph), cp);
    std::sort(wide_texts.begin(), wide_texts.end());
    wide_texts.erase(std::unique(wide_texts.begin(), wide_texts.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     wide_texts.end());
    pdf_->put_stream(wide_unicode, "", to_unicode_cmap(wide_texts, 2));
    pdf_->put(wide_font_, "<</Type/Font/Subtype/Type0/BaseFont/" + name +
                              "/Encoding/Identity-H/DescendantFonts[" + ref(descendant) +
                              "]/ToUnicode " + ref(wide_unicode) + ">>");
  }
}

void Renderer::write_outline() {
  // Each entry under the last one before it of a level above its own.
  struct Item {
    int number = 0;
    std::size_t entry = 0;
    int parent = -1;  // an item's index, or -1 for the outline itself
    std::vector<std::size_t> kids;
    std::size_t descendants = 0;
  };
  std::vector<Item> items;
  std::vector<std::size_t> top;
  std::vector<std::size_t> open;  // the chain of items an entry may go under
  for (std::size_t i = 0; i < options_.outline.size(); ++i) {
    const OutlineEntry& entry = options_.outline[i];
    if (entry.page >= page_objects_.size()) continue;
    std::size_t level = static_cast<std::size_t>(std::max(0, entry.level));
    if (level > open.size()) level = open.size();
    open.resize(level);
    Item item;
    item.entry = i;
    item.parent = level == 0 ? -1 : static_cast<int>(open.back());
    items.push_back(item);
    std::size_t index = items.size() - 1;
    if (level == 0) {
      top.push_back(index);
    } else {
      items[open.back()].kids.push_back(index);
    }
    open.push_back(index);
  }
  if (items.empty()) return;
  for (Item& item : items) item.number = pdf_->reserve();
  for (std::size_t i = items.size(); i-- > 0;) {
    for (std::size_t k : items[i].kids) items[i].descendants += 1 + items[k].descendants;
  }
  int root = pdf_->reserve();
  outline_root_ = root;
  auto put_list = [&](const std::vector<std::size_t>& list, int parent) {
    for (std::size_t k = 0; k < list.size(); ++k) {
      const Item& item = items[list[k]];
      const auto& [page, top_y] = destinations_[item.entry];
      std::string body = "<</Title" +
                         pdf_text_string(valid_utf8(options_.outline[item.entry].title)) +
                         "/Parent " + ref(parent);
      if (k > 0) body += "/Prev " + ref(items[list[k - 1]].number);
      if (k + 1 < list.size()) body += "/Next " + ref(items[list[k + 1]].number);
      if (!item.kids.empty()) {
        body += "/First " + ref(items[item.kids.front()].number) + "/Last " +
                ref(items[item.kids.back()].number) + "/Count " + std::to_string(item.descendants);
      }
      body += "/Dest[" + ref(page) + "/XYZ 0 " + pdf_number(top_y) + " null]>>";
      pdf_->put(item.number, body);
    }
  };
  std::size_t all = 0;
  for (std::size_t k : top) all += 1 + items[k].descendants;
  put_list(top, root);
  for (const Item& item : items) put_list(item.kids, item.number);
  pdf_->put(root, "<</Type/Outlines/First " + ref(items[top.front()].number) + "/Last " +
                      ref(items[top.back()].number) + "/Count " + std::to_string(all) + ">>");
}

void Renderer::write_page_tree() {
  // A node: its object, the pages under it, and its kids (nodes of the
  // level below, or pages for a group).
  struct Node {
    int number = 0;
    std::size_t count = 0;
    std::vector<std::size_t> kids;
  };
  const std::size_t pages = page_objects_.size();
  auto page_refs = [&](std::size_t from, std::size_t to) {
    std::string kids;
    for (std::size_t p = from; p < to; ++p) kids += ref(page_objects_[p]) + " ";
    return kids;
  };
  std::vector<std::vector<Node>> levels(1);
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    std::size_t from = (g + 1) * pages_per_node;
    levels[0].push_back({groups_[g], std::min(pages, from + pages_per_node) - from, {}});
  }
  // Levels above the groups until the root can hold them all.
  while (levels.back().size() > pages_per_node) {
    const std::vector<Node>& below = levels.back();
    std::vector<Node> above;
    for (std::size_t k = 0; k < below.size(); ++k) {
      if (k % pages_per_node == 0) above.push_back({pdf_->reserve(), 0, {}});
      above.back().count += below[k].count;
      above.back().kids.push_back(k);
    }
    levels.push_back(std::move(above));
  }
  auto put_node = [&](const Node& node, int parent, const std::string& kids) {
    pdf_->put(node.number, "<</Type/Pages/Parent " + ref(parent) + "/Kids[" + kids + "]/Count " +
                               std::to_string(node.count) + ">>");
  };
  for (std::size_t level = levels.size(); level-- > 0;) {
    for (const Node& node : levels[level]) {
      std::string kids;
      if (level == 0) {
        std::size_t g = static_cast<std::size_t>(&node - levels[0].data());
        std::size_t from = (g + 1) * pages_per_node;
        kids = page_refs(from, from + node.count);
      } else {
        for (std::size_t k : node.kids) kids += ref(levels[level - 1][k].number) + " ";
      }
      kids.pop_back();
      // The parent is found from the level above.
      int parent = pages_;
      if (level + 1 < levels.size()) {
        std::size_t index = static_cast<std::size_t>(&node - levels[level].data());
        parent = levels[level + 1][index / pages_per_node].number;
      }
      put_node(node, parent, kids);
    }
  }
  std::string kids = page_refs(0, std::min(pages, pages_per_node));
  for (const Node& node : levels.back()) kids += ref(node.number) + " ";
  if (!kids.empty()) kids.pop_back();
  std::string fonts = "/F1 " + ref(font_object_);
  if (wide_font_ != 0) fonts += "/F2 " + ref(wide_font_);
  pdf_->put(pages_, "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) +
                        "/MediaBox[0 0 " + pdf_number(paper_.width) + " " +
                        pdf_number(paper_.height) + "]/Resources<</Font<<" + fonts + ">>>>>>");
}

void Renderer::finish() {
  write_font();
  write_outline();
  write_page_tree();

  std::string catalog = "<</Type/Catalog/Pages " + ref(pages_);
  if (outline_root_ != 0) catalog += "/Outlines " + ref(outline_root_) + "/PageMode/UseOutlines";
  if (!options_.page_labels.empty()) {
    // Runs of page numbers as one range each; every other label as its
    // own prefix.
    std::string nums;
    long long run_next = -1;
    std::size_t count = std::min(options_.page_labels.size(), page_objects_.size());
    for (std::size_t p = 0; p < count; ++p) {
      const std::string label = valid_utf8(options_.page_labels[p]);
      bool number = !label.empty() && label.size() < 10 && label[0] != '0' &&
                    label.find_first_not_of("0123456789") == std::string::npos;
      if (number && std::stoll(label) == run_next) {
        ++run_next;
        continue;
      }
      if (number) {
        nums += std::to_string(p) + "<</S/D/St " + label + ">>";
        run_next = std::stoll(label) + 1;
      } else {
        nums += std::to_string(p) + "<</P" + pdf_text_string(label) + ">>";
        run_next = -1;
      }
    }
    if (count < page_objects_.size()) nums += std::to_string(count) + "<<>>";
    catalog += "/PageLabels<</Nums[" + nums + "]>>";
  }
  pdf_->put(catalog_, catalog + ">>");

  std::string date = pdf_literal(creation_date());
  std::string info = "<<";
  if (!options_.title.empty()) info += "/Title" + pdf_text_string(valid_utf8(options_.title));
  if (!options_.creator.empty()) info += "/Creator" + pdf_text_string(valid_utf8(options_.creator));
  info += "/CreationDate" + date + "/ModDate" + date + ">>";
  pdf_->put(info_, info);
}

}  // namespace

PdfOutcome render_pdf(dos::Env& env, const std::string& in_path, const std::string& out_path,
                      const PdfOptions& options) {
  dos::OutputFile output(env);
  PdfOutcome outcome = render_pdf_uncommitted(env, in_path, output, out_path, options);
  if (outcome.ok && !output.commit()) return failure(false, output.reason());
  return outcome;
}

PdfOutcome render_pdf_uncommitted(dos::Env& env, const std::string& in_path,
                                  dos::OutputFile& output, const std::string& out_path,
                                  const PdfOptions& options) {
  std::optional<PaperSize> paper = find_paper(options.paper);
  if (!paper) return failure(false, "unknown paper size '" + options.paper + "'");
  if (options.landscape) std::swap(paper->width, paper->height);
  std::string reason;
  bool builtin = options.font_family.empty() || options.font_family == default_font_family;
  std::optional<TrueTypeFont> font = load_font(builtin ? "" : options.font_family, &reason);
  if (!font) return failure(false, reason);

  TextFile text(env, in_path);
  if (!text.is_open()) return failure(true, text.reason());
  if (options.on_text_open) options.on_text_open();

  // A first pass learns the widest line, the longest page and the bytes
  // used; a text without any LF is read again with each CR a line end.
  // The blanks of the code page: a strike ends at its last ink.
  std::array<bool, 256> blanks{};
  const std::array<char32_t, 256>& glyphs = codepage_glyphs(options.codepage);
  for (std::size_t b = 0; b < blanks.size(); ++b) blanks[b] = glyphs[b] == U' ';
  PageLayout layout{.max_lines = options.page_lines, .blanks = &blanks};
  Survey first;
  if (!survey(text, layout, &first)) return failure(true, text.reason());
  if (!first.saw_lf && first.saw_cr) {
    layout.cr_ends_lines = true;
    if (!survey(text, layout, &first)) return failure(true, text.reason());
  }
  Renderer renderer(*font, options, *paper);
  PageLayout planned = layout;
  std::string refused =
      renderer.plan(first, options.header ? file_date(env.resolve(in_path)) : "", &planned);
  if (!refused.empty()) return failure(false, refused);
  // Rows wrapped or pages cut shorter make other pages: count them again
  // where the count is shown.
  std::size_t total = first.pages;
  if ((planned.max_lines != layout.max_lines || planned.wrap_columns != 0)) {
    Survey again;
    if (!survey(text, planned, &again)) return failure(true, text.reason());
    total = again.pages;
  }
  total = std::max<std::size_t>(1, total);
  if (!text.rewind()) return failure(true, text.reason());

  std::unique_ptr<dos::File> file = output.open(out_path);
  if (!file) return failure(false, output.reason());
  PdfFile pdf(env, *file);
  // Two objects a page, and one object stream for every 200 of them.
  pdf.expect_objects(total * 2 + total / 100 + 64 + options.outline.size());
  renderer.set_total(total);
  renderer.begin(&pdf);
  PageReader pages(text.source(), planned);
  TextPage page;
  while (!pdf.failed() && !env.interrupted() && pages.next(&page)) renderer.put_page(page);
  // A PDF holds at least one page; an empty text prints as a blank one.
  if (!pages.failed() && renderer.pages() == 0) renderer.put_page(TextPage{});
  bool read_failed = pages.failed();
  renderer.finish();
  bool written = pdf.finish(renderer.catalog(), renderer.info());
  // Closed before anything is reported: the temporary file goes with the
  // output on every path.
  bool closed = file->close();
  std::string close_failure = closed ? std::string() : env.last_error();
  if (read_failed) return failure(true, text.reason());
  if (!written) return failure(false, pdf.reason());
  if (!closed) return failure(false, close_failure);
  return {.ok = true, .read_failed = false, .reason = {}};
}

}  // namespace print
