/*
 * Reads a TrueType font from bytes in memory, answers questions about its glyphs, and writes
 * smaller fonts and the CMap text that maps character codes back to Unicode. Parsing checks the
 * table directory, the glyph locations and the metrics once, then keeps the file's bytes with the
 * offset and length of the tables it needs; the lookups and the subsetter read from those stored
 * ranges and rely on the checks. Subsetting gathers the wanted glyphs and the parts they are built
 * from, renumbers them, rebuilds the tables that depend on glyph numbers and fills in the
 * checksums last. The CMap writer stands apart and uses nothing from a parsed font.
 */
#include "print/truetype.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

namespace print {
namespace {

// Big-endian reads that never leave the bytes: a read past the end gives 0
// and marks the view bad, so that a damaged font is refused after the reads
// of a table instead of being checked before each one.
class Bytes {
 public:
  // An offset past the end gives an empty view, and substr shortens a length that runs over, so
  // size() may be less than the length asked for.
  Bytes(std::string_view data, std::size_t offset, std::size_t length)
      : data_(offset <= data.size() ? data.substr(offset, length) : std::string_view()) {}

  std::size_t size() const { return data_.size(); }
  bool bad() const { return bad_; }

  std::uint32_t u8(std::size_t at) const { return fits(at, 1) ? byte(at) : 0; }
  std::uint32_t u16(std::size_t at) const { return fits(at, 2) ? byte(at) << 8 | byte(at + 1) : 0; }
  std::int32_t s16(std::size_t at) const {
    // The narrowing to 16 bits restores the sign: 0xFFFF reads as -1, not 65535.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(u16(at)));
  }
  std::uint32_t u32(std::size_t at) const {
    return fits(at, 4) ? byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3) : 0;
  }
  // True when the n bytes from at lie inside, else false and bad.
  bool fits(std::size_t at, std::size_t n) const {
    // Compares n with what is left after at, since at + n could wrap around for a huge offset
    // taken from the file.
    if (at <= data_.size() && n <= data_.size() - at) return true;
    bad_ = true;
    return false;
  }
  std::string_view slice(std::size_t at, std::size_t n) const {
    return fits(at, n) ? data_.substr(at, n) : std::string_view();
  }

 private:
  std::uint32_t byte(std::size_t at) const { return static_cast<unsigned char>(data_[at]); }

  std::string_view data_;
  // Mutable so that the const reads can set it. Once set it stays set, so one test after a group
  // of reads covers them all.
  mutable bool bad_ = false;
};

void put16(std::string* out, std::uint32_t v) {
  out->push_back(static_cast<char>(v >> 8 & 0xFF));
  out->push_back(static_cast<char>(v & 0xFF));
}
void put32(std::string* out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}
// Overwrites in place, unlike put16, so at + 1 must already lie inside the string.
void set16(std::string* out, std::size_t at, std::uint32_t v) {
  (*out)[at] = static_cast<char>(v >> 8 & 0xFF);
  (*out)[at + 1] = static_cast<char>(v & 0xFF);
}
void set32(std::string* out, std::size_t at, std::uint32_t v) {
  set16(out, at, v >> 16);
  set16(out, at + 2, v & 0xFFFF);
}

// The sum of a table's big-endian words, the last one filled with zeros.
std::uint32_t checksum(std::string_view bytes) {
  // The sum wraps modulo 2^32, as the font format expects. Three bytes 00 01 02 count as the word
  // 0x00010200, so padding a table with zeros does not change its sum.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      word = word << 8 | (i + j < bytes.size() ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    sum += word;
  }
  return sum;
}

// Packs four characters as u32 reads them from a file, so "head" gives 0x68656164 and tags compare
// as plain numbers in byte order.
constexpr std::uint32_t tag(std::string_view name) {
  std::uint32_t t = 0;
  for (char c : name.substr(0, 4)) t = t << 8 | static_cast<unsigned char>(c);
  return t;
}

// Composite glyph flags.
constexpr std::uint32_t arg_1_and_2_are_words = 0x0001;
constexpr std::uint32_t we_have_a_scale = 0x0008;
constexpr std::uint32_t more_components = 0x0020;
constexpr std::uint32_t we_have_an_x_and_y_scale = 0x0040;
constexpr std::uint32_t we_have_a_two_by_two = 0x0080;

// Where the glyph index of each component of a composite glyph lies in its
// bytes; empty for a simple glyph. A component list cut short ends the walk.
std::vector<std::size_t> component_index_places(std::string_view glyph) {
  std::vector<std::size_t> places;
  Bytes g(glyph, 0, glyph.size());
  // The header takes 10 bytes and starts with the contour count, which is negative for a composite
  // glyph. An empty glyph, such as a space, also returns here.
  if (glyph.size() < 10 || g.s16(0) >= 0) return places;
  std::size_t at = 10;
  for (;;) {
    // Each part starts with two bytes of flags and two of glyph index. Checking all four first
    // means that each place returned can be read and overwritten without another check.
    if (!g.fits(at, 4)) break;
    std::uint32_t flags = g.u16(at);
    places.push_back(at + 2);
    at += 4;
    // The flags decide the size of the part. With flags 0x0021 at 10, the index lies at 12, the
    // arguments take four bytes and the next part starts at 18.
    at += flags & arg_1_and_2_are_words ? 4 : 2;
    if (flags & we_have_a_scale) {
      at += 2;
    } else if (flags & we_have_an_x_and_y_scale) {
      at += 4;
    } else if (flags & we_have_a_two_by_two) {
      at += 8;
    }
    if (!(flags & more_components)) break;
  }
  return places;
}

// Removes a glyph's instructions, its outline kept byte for byte. An outline
// too short for its points is left as it is.
void strip_instructions(std::string* glyph) {
  Bytes g(*glyph, 0, glyph->size());
  if (glyph->size() < 10) return;
  std::int32_t contours = g.s16(0);
  if (contours >= 0) {
    // The end point of each contour takes two bytes after the header, then comes the instruction
    // length. With 2 contours the length lies at 14 and the instructions start at 16.
    std::size_t at = 10 + 2 * static_cast<std::size_t>(contours);
    std::size_t length = g.u16(at);
    if (g.bad()) return;
    // Instructions cut short leave no points after them: nothing is kept.
    glyph->erase(at + 2, g.fits(at + 2, length) ? length : std::string::npos);
    // The length must become zero along with the erased bytes, or a reader would skip over the
    // flags and points that have moved up behind it.
    set16(glyph, at, 0);
    return;
  }
  // A composite: its instructions follow the last part, and the flag of each
  // part says whether there are any.
  constexpr std::uint32_t we_have_instructions = 0x0100;
  // Found before the flags change. Clearing the instruction flag does not alter the size of a
  // part, so the places stay right during the loop.
  std::vector<std::size_t> places = component_index_places(*glyph);
  if (places.empty()) return;
  std::size_t at = 0;
  for (std::size_t place : places) {
    // A place points at the glyph index, and the flags are the two bytes before it. After the
    // loop, at is the end of the last part.
    at = place - 2;
    std::uint32_t flags = g.u16(at);
    set16(glyph, at, flags & ~we_have_instructions);
    at += 4 + (flags & arg_1_and_2_are_words ? 4 : 2);
    at += flags & we_have_a_scale            ? 2
          : flags & we_have_an_x_and_y_scale ? 4
          : flags & we_have_a_two_by_two     ? 8
                                             : 0;
  }
  // A last part cut short can put at beyond the end; the test keeps resize from making the glyph
  // longer.
  if (at < glyph->size()) glyph->resize(at);
}

// The PostScript name, kept to the characters a PDF name takes unescaped.
std::string clean_postscript_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    // Bytes from 0x80 up are dropped whether char is signed or not: as negative values they fail
    // the first test, as large ones the second.
    if (c > ' ' && c < 0x7F && std::string_view("[](){}<>/%#").find(c) == std::string_view::npos) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::optional<TrueTypeFont> TrueTypeFont::parse(std::string data, std::string* reason) {
  return parse(std::move(data), 0, reason);
}

// The index matters only for a collection. On refusal reason gets the message, so it must not be
// null; on success it is left untouched.
std::optional<TrueTypeFont> TrueTypeFont::parse(std::string data, std::size_t index,
                                                std::string* reason) {
  auto refuse = [&](std::string why) -> std::optional<TrueTypeFont> {
    *reason = std::move(why);
    return std::nullopt;
  };
  // This view and the later ones point into data, so data must stay put until the last read is
  // done.
  Bytes file(data, 0, data.size());
  std::size_t start = 0;
  std::uint32_t version = file.u32(0);
  if (version == tag("ttcf")) {
    // A collection: one of its fonts, whose tables lie anywhere in the file.
    if (index >= file.u32(8)) return refuse("a font collection without that font");
    // The offsets of the fonts follow the 12-byte collection header, four bytes each: index 1 is
    // read at 16. A header too short for a count reads as 0 and was refused above.
    start = file.u32(12 + 4 * index);
    version = file.u32(start);
  }
  if (file.bad() || data.size() < 12) return refuse("too short to be a font");
  if (version == tag("OTTO")) {
    return refuse("a font with PostScript (CFF) outlines, not TrueType ones");
  }
  if (version != 0x00010000 && version != tag("true")) return refuse("not a TrueType font");

  TrueTypeFont font;
  std::uint32_t tables = file.u16(start + 4);
  // A directory entry takes 16 bytes: tag, checksum, offset and length. The stored checksum is not
  // compared with the table.
  if (!file.fits(start + 12, tables * 16)) return refuse("its table directory is cut short");
  std::map<std::uint32_t, Table> found;
  for (std::uint32_t i = 0; i < tables; ++i) {
    std::size_t entry = start + 12 + i * 16;
    Table t{file.u32(entry + 8), file.u32(entry + 12)};
    // Subtracts instead of adding, so that no sum of offset and length has to be formed. Later
    // reads build on this check for each table.
    if (t.offset > data.size() || t.length > data.size() - t.offset) {
      std::string name;
      for (int k = 0; k < 4; ++k) {
        char c = static_cast<char>(file.u8(entry + k));
        name.push_back(c >= ' ' && c < 0x7F ? c : '?');
      }
      return refuse("its table '" + name + "' runs past the end of the file");
    }
    // With a tag given twice, emplace keeps the first entry.
    found.emplace(file.u32(entry), t);
  }
  struct Wanted {
    const char* name;
    Table* table;
    bool required;
  };
  Table cmap, name, post, os2;
  for (const Wanted& w :
       {Wanted{"head", &font.head_, true}, Wanted{"hhea", &font.hhea_, true},
        Wanted{"maxp", &font.maxp_, true}, Wanted{"hmtx", &font.hmtx_, true},
        Wanted{"loca", &font.loca_, true}, Wanted{"glyf", &font.glyf_, true},
        Wanted{"cmap", &cmap, false}, Wanted{"cvt ", &font.cvt_, false},
        Wanted{"fpgm", &font.fpgm_, false}, Wanted{"prep", &font.prep_, false},
        Wanted{"name", &name, false}, Wanted{"post", &post, false}, Wanted{"OS/2", &os2, false}}) {
    auto it = found.find(tag(w.name));
    if (it != found.end()) {
      *w.table = it->second;
    } else if (w.required) {
      return refuse(std::string("it has no table '") + w.name + "'");
    }
  }

  FontMetrics& m = font.metrics_;
  Bytes head(data, font.head_.offset, font.head_.length);
  // Besides the magic number, this ensures the 54 bytes that the reads below need and that subset
  // needs to overwrite the fields at 8 and 50.
  if (head.size() < 54 || head.u32(12) != 0x5F0F3CF5) return refuse("its table 'head' is damaged");
  m.units_per_em = static_cast<int>(head.u16(18));
  m.x_min = head.s16(36);
  m.y_min = head.s16(38);
  m.x_max = head.s16(40);
  m.y_max = head.s16(42);
  std::uint32_t loca_format = head.u16(50);
  if (m.units_per_em < 16 || m.units_per_em > 16384 || loca_format > 1) {
    return refuse("its table 'head' is damaged");
  }
  font.long_loca_ = loca_format == 1;

  Bytes maxp(data, font.maxp_.offset, font.maxp_.length);
  font.glyph_count_ = maxp.u16(4);
  // A table too short for the count marks the view bad. Refusing zero glyphs means that glyph 0,
  // which each subset starts with, exists.
  if (maxp.bad() || font.glyph_count_ == 0) return refuse("its table 'maxp' is damaged");

  Bytes hhea(data, font.hhea_.offset, font.hhea_.length);
  m.ascent = hhea.s16(4);
  m.descent = hhea.s16(6);
  font.number_of_h_metrics_ = hhea.u16(34);
  // The count of full metrics must be at least 1, because advance_of subtracts one from it to find
  // the last entry.
  if (hhea.size() < 36 || font.number_of_h_metrics_ == 0 ||
      font.number_of_h_metrics_ > font.glyph_count_) {
    return refuse("its table 'hhea' is damaged");
  }
  // A full metric takes four bytes, advance and left side bearing; the remaining glyphs have a
  // two-byte bearing alone. With 10 glyphs and 4 full metrics that is 16 + 12 = 28 bytes.
  if (font.hmtx_.length <
      4 * font.number_of_h_metrics_ + 2 * (font.glyph_count_ - font.number_of_h_metrics_)) {
    return refuse("its table 'hmtx' is cut short");
  }

  // Every glyph's outline inside glyf, so that the subset needs no checks.
  Bytes loca(data, font.loca_.offset, font.loca_.length);
  std::size_t step = font.long_loca_ ? 4 : 2;
  // There is one more entry than glyphs, since a glyph ends where the next begins.
  if (!loca.fits(0, (font.glyph_count_ + 1) * step)) return refuse("its table 'loca' is cut short");
  for (std::size_t g = 0; g < font.glyph_count_; ++g) {
    // The short form stores half the offset, hence the doubling. Equal neighbours are accepted and
    // mean a glyph without an outline.
    std::size_t from = font.long_loca_ ? loca.u32(g * 4) : loca.u16(g * 2) * 2u;
    std::size_t to = font.long_loca_ ? loca.u32(g * 4 + 4) : loca.u16(g * 2 + 2) * 2u;
    if (from > to || to > font.glyf_.length) {
      return refuse("the outline of glyph " + std::to_string(g) + " lies outside its table 'glyf'");
    }
  }

  // The Unicode map: the full repertoire where there is one, else the BMP.
  // A font without one (a subset) still parses, its glyphs found by number.
  Bytes cmap_bytes(data, cmap.offset, cmap.length);
  std::uint32_t subtables = cmap_bytes.u16(2);
  int best_rank = 0;
  for (std::uint32_t i = 0; i < subtables && cmap_bytes.fits(4 + i * 8, 8); ++i) {
    std::uint32_t platform = cmap_bytes.u16(4 + i * 8);
    std::uint32_t encoding = cmap_bytes.u16(6 + i * 8);
    std::uint32_t offset = cmap_bytes.u32(8 + i * 8);
    if (offset >= cmap.length) continue;
    // Each subtable gets its own view, so a damaged one is skipped without spoiling those after
    // it.
    Bytes sub(data, cmap.offset + offset, cmap.length - offset);
    int format = static_cast<int>(sub.u16(0));
    std::size_t length = 0;
    if (format == 4) {
      // Its length field wraps in some large fonts: the table's end bounds it.
      length = sub.size();
      std::size_t segments = sub.u16(6) / 2;
      // Format 4 has 14 bytes of header, four arrays of two bytes a segment and two bytes of
      // padding after the first array: 3 segments need 40 bytes.
      if (length < 16 + segments * 8 || segments == 0) continue;
    } else if (format == 12) {
      length = sub.u32(4);
      std::size_t groups = sub.u32(12);
      // Groups take 12 bytes after a 16-byte header. Dividing avoids a large product, and the min
      // keeps a length below 16 from wrapping: length 40 leaves room for 2 groups.
      if (groups > (length - std::min<std::size_t>(length, 16)) / 12) continue;
    } else {
      continue;
    }
    if (sub.bad() || length > sub.size()) continue;
    // Platform 0 is Unicode; platform 3 is Windows, where encoding 1 covers the BMP and 10 the
    // full repertoire.
    bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    if (!unicode) continue;
    int rank = format == 12 ? 2 : 1;
    // The strict comparison keeps the first of several subtables of equal rank. The stored offset
    // counts from the start of the file, not of the table.
    if (rank > best_rank) {
      best_rank = rank;
      font.cmap_ = {cmap.offset + offset, length};
      font.cmap_format_ = format;
    }
  }

  Bytes post_bytes(data, post.offset, post.length);
  if (post_bytes.size() >= 16) {
    // The angle is a signed 16.16 fixed-point number: 0xFFF40000 becomes -12.0.
    m.italic_angle = static_cast<std::int32_t>(post_bytes.u32(4)) / 65536.0;
    m.fixed_pitch = post_bytes.u32(12) != 0;
  }
  // The ascent stands in unless OS/2 has version 2 or later, where the capital height was added at
  // byte 88.
  m.cap_height = m.ascent;
  Bytes os2_bytes(data, os2.offset, os2.length);
  if (os2_bytes.size() >= 90 && os2_bytes.u16(0) >= 2) m.cap_height = os2_bytes.s16(88);

  // The PostScript name, Windows' (UTF-16) or else the Macintosh one.
  Bytes names(data, name.offset, name.length);
  std::size_t records = names.u16(2);
  std::size_t strings = names.u16(4);
  std::string mac_name;
  for (std::size_t i = 0; i < records && names.fits(6 + i * 12, 12); ++i) {
    std::size_t r = 6 + i * 12;
    // Name 6 is the PostScript name. Damage in this table does not refuse the font: a string that
    // lies outside gives an empty text and the fallbacks below apply.
    if (names.u16(r + 6) != 6) continue;
    std::uint32_t platform = names.u16(r);
    std::string_view text = names.slice(strings + names.u16(r + 10), names.u16(r + 8));
    if (platform == 3 && m.postscript_name.empty()) {
      std::string ascii;
      // Keeps the low byte of each UTF-16 unit whose high byte is zero and drops the others; an
      // odd byte at the end is ignored.
      for (std::size_t k = 0; k + 1 < text.size(); k += 2) {
        if (text[k] == 0) ascii.push_back(text[k + 1]);
      }
      m.postscript_name = clean_postscript_name(ascii);
    } else if (platform == 1 && mac_name.empty()) {
      mac_name = clean_postscript_name(text);
    }
  }
  if (m.postscript_name.empty()) m.postscript_name = mac_name;
  if (m.postscript_name.empty()) m.postscript_name = "TrueTypeFont";

  // Moved last, since the views above point into data. The font keeps offsets rather than
  // pointers, so they hold for the moved string too.
  font.data_ = std::move(data);
  return font;
}

// Gives 0, the missing glyph, for a code point not in the map, for a font without a map and for a
// damaged entry.
std::uint16_t TrueTypeFont::glyph_of(char32_t code_point) const {
  Bytes sub(data_, cmap_.offset, cmap_.length);
  std::uint32_t glyph = 0;
  std::uint32_t cp = code_point;
  if (cmap_format_ == 12) {
    // Binary search, which needs the groups in ascending order. A group of first, last and first
    // glyph: with 0x1F600 to 0x1F64F starting at glyph 500, 0x1F602 gives 502.
    std::size_t lo = 0, hi = sub.u32(12);
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      std::size_t at = 16 + mid * 12;
      if (cp < sub.u32(at)) {
        hi = mid;
      } else if (cp > sub.u32(at + 4)) {
        lo = mid + 1;
      } else {
        glyph = sub.u32(at + 8) + (cp - sub.u32(at));
        break;
      }
    }
  } else if (cmap_format_ == 4 && cp <= 0xFFFF) {
    std::size_t segments = sub.u16(6) / 2;
    // With 3 segments the arrays of ends, starts, deltas and range offsets begin at 14, 22, 28 and
    // 34.
    std::size_t ends = 14, starts = 16 + segments * 2, deltas = starts + segments * 2,
                ranges = deltas + segments * 2;
    // The first segment whose end is at or past the code point.
    std::size_t lo = 0, hi = segments;
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (sub.u16(ends + mid * 2) < cp) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo < segments && sub.u16(starts + lo * 2) <= cp) {
      std::uint32_t delta = sub.u16(deltas + lo * 2);
      std::uint32_t range = sub.u16(ranges + lo * 2);
      if (range == 0) {
        // The delta works modulo 65536, so it can also lower the number: code point 65 with delta
        // 0xFFE3 (-29) gives glyph 36.
        glyph = (cp + delta) & 0xFFFF;
      } else {
        // A range offset counts from its own place in the array, not from the start of the
        // subtable. The glyph number found there may be far off, and the bad test at the end
        // catches a read outside.
        std::size_t at = ranges + lo * 2 + range + (cp - sub.u16(starts + lo * 2)) * 2;
        glyph = sub.u16(at);
        // A stored 0 means no glyph, so the delta must not turn it into another one.
        if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
      }
    }
  }
  if (sub.bad() || glyph >= glyph_count_) return 0;
  return static_cast<std::uint16_t>(glyph);
}

int TrueTypeFont::advance_of(std::uint16_t glyph) const {
  Bytes hmtx(data_, hmtx_.offset, hmtx_.length);
  // Glyphs past the last full metric share its advance: with 4 full metrics, glyph 9 reads entry
  // 3.
  std::size_t entry = std::min<std::size_t>(glyph, number_of_h_metrics_ - 1);
  return static_cast<int>(hmtx.u16(entry * 4));
}

bool TrueTypeFont::has_unicode_map() const { return cmap_format_ != 0; }

const FontMetrics& TrueTypeFont::metrics() const { return metrics_; }

std::size_t TrueTypeFont::glyph_count() const { return glyph_count_; }

std::string TrueTypeFont::subset(const std::vector<std::uint16_t>& glyphs,
                                 std::vector<std::uint16_t>* new_ids) const {
  return subset(glyphs, new_ids, true);
}

// Puts into new_ids one new number for each entry of glyphs, in the same order. new_ids must be a
// different vector from glyphs, because it is cleared before glyphs is read. Without hinting, the
// instructions in the outlines and the tables cvt, fpgm and prep are left out.
std::string TrueTypeFont::subset(const std::vector<std::uint16_t>& glyphs,
                                 std::vector<std::uint16_t>* new_ids, bool hinted) const {
  Bytes loca(data_, loca_.offset, loca_.length);
  // Each outline is read as the subset will hold it, padded to four bytes:
  // the bytes of a damaged outline's padding must read the same from the
  // subset as they did from the font, so that a subset made of the subset
  // is the same file.
  auto outline = [&](std::uint32_t g) {
    std::size_t from = long_loca_ ? loca.u32(g * 4) : loca.u16(g * 2) * 2u;
    std::size_t to = long_loca_ ? loca.u32(g * 4 + 4) : loca.u16(g * 2 + 2) * 2u;
    std::string bytes(data_, glyf_.offset + from, to - from);
    bytes.resize((bytes.size() + 3) & ~std::size_t{3}, '\0');
    return bytes;
  };

  // The old number of each new glyph, and the new number of each old one.
  std::vector<std::uint16_t> old_of{0};
  std::map<std::uint16_t, std::uint16_t> new_of{{0, 0}};
  // A glyph already taken keeps its first new number, and one beyond the font becomes 0. Asking
  // for 5, 7, 5 gives new numbers 1, 2, 1 and old_of 0, 5, 7.
  auto take = [&](std::uint32_t g) -> std::uint16_t {
    if (g >= glyph_count_) return 0;
    auto [it, added] =
        new_of.emplace(static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(old_of.size()));
    if (added) old_of.push_back(static_cast<std::uint16_t>(g));
    return it->second;
  };
  new_ids->clear();
  for (std::uint16_t g : glyphs) new_ids->push_back(take(g));
  // The parts of composite glyphs, and their parts, after the glyphs asked.
  for (std::size_t i = 0; i < old_of.size(); ++i) {
    std::string bytes = outline(old_of[i]);
    Bytes b(bytes, 0, bytes.size());
    for (std::size_t place : component_index_places(bytes)) take(b.u16(place));
  }

  std::string glyf, loca_out;
  std::vector<std::uint32_t> offsets;
  // A second pass, as a part can be renumbered only when the whole set is known.
  for (std::uint16_t old : old_of) {
    offsets.push_back(static_cast<std::uint32_t>(glyf.size()));
    std::string bytes = outline(old);
    Bytes b(bytes, 0, bytes.size());
    for (std::size_t place : component_index_places(bytes)) {
      auto it = new_of.find(static_cast<std::uint16_t>(b.u16(place)));
      // A part whose number lies beyond the font was not taken, so it is pointed at glyph 0.
      set16(&bytes, place, it == new_of.end() ? 0 : it->second);
    }
    if (!hinted) strip_instructions(&bytes);
    glyf += bytes;
    // Stripping can leave an odd length. Padding again keeps the offsets multiples of four, so
    // that halving them for the short form loses nothing.
    glyf.resize((glyf.size() + 3) & ~std::size_t{3}, '\0');
  }
  // The closing entry, the end of the last glyph.
  offsets.push_back(static_cast<std::uint32_t>(glyf.size()));
  // The short form holds offset / 2 in 16 bits, so 2 * 0xFFFF = 0x1FFFE is the largest offset it
  // can give.
  bool long_loca = glyf.size() > 0x1FFFE;
  for (std::uint32_t offset : offsets) {
    if (long_loca) {
      put32(&loca_out, offset);
    } else {
      put16(&loca_out, offset / 2);
    }
  }

  // Horizontal metrics: the trailing run of one advance is given once, as
  // in any font whose glyphs share a width.
  std::size_t count = old_of.size();
  std::vector<int> advances;
  for (std::uint16_t old : old_of) advances.push_back(advance_of(old));
  // Advances 500, 600, 600, 600 bring this from 4 down to 2: glyph 1 gives the 600 that glyphs 2
  // and 3 share. It stays at least 1.
  std::size_t long_metrics = count;
  while (long_metrics > 1 && advances[long_metrics - 2] == advances[count - 1]) --long_metrics;
  Bytes hmtx(data_, hmtx_.offset, hmtx_.length);
  std::string hmtx_out;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t old = old_of[i];
    // Follows the layout checked in parse: bearings of glyphs without a full metric lie in an
    // array of their own after the full ones.
    std::uint32_t lsb = old < number_of_h_metrics_
                            ? hmtx.u16(old * 4 + 2)
                            : hmtx.u16(number_of_h_metrics_ * 4 + (old - number_of_h_metrics_) * 2);
    if (i < long_metrics) put16(&hmtx_out, static_cast<std::uint32_t>(advances[i]));
    put16(&hmtx_out, lsb);
  }

  auto table = [&](const Table& t) { return std::string(data_, t.offset, t.length); };
  std::string head = table(head_);
  // The checksum adjustment must be zero while the sums are taken; it is filled in at the very
  // end.
  set32(&head, 8, 0);
  set16(&head, 50, long_loca ? 1 : 0);
  std::string hhea = table(hhea_);
  set16(&hhea, 34, static_cast<std::uint32_t>(long_metrics));
  std::string maxp = table(maxp_);
  set16(&maxp, 4, static_cast<std::uint32_t>(count));

  // In the order of their tags, as readers search them.
  std::vector<std::pair<std::uint32_t, std::string>> out_tables;
  // No cmap, name, post or OS/2 table goes into the subset, so its glyphs are found by number and
  // has_unicode_map is false when it is parsed again.
  if (hinted && cvt_.length) out_tables.emplace_back(tag("cvt "), table(cvt_));
  if (hinted && fpgm_.length) out_tables.emplace_back(tag("fpgm"), table(fpgm_));
  out_tables.emplace_back(tag("glyf"), std::move(glyf));
  out_tables.emplace_back(tag("head"), std::move(head));
  out_tables.emplace_back(tag("hhea"), std::move(hhea));
  out_tables.emplace_back(tag("hmtx"), std::move(hmtx_out));
  out_tables.emplace_back(tag("loca"), std::move(loca_out));
  out_tables.emplace_back(tag("maxp"), std::move(maxp));
  if (hinted && prep_.length) out_tables.emplace_back(tag("prep"), table(prep_));

  std::uint32_t n = static_cast<std::uint32_t>(out_tables.size());
  // The largest power of two not above n, with its logarithm, gives the directory's binary search
  // fields: 9 tables give 128, 3 and 16.
  std::uint32_t power = 1, log = 0;
  while (power * 2 <= n) power *= 2, ++log;
  std::string out;
  put32(&out, 0x00010000);
  put16(&out, n);
  put16(&out, power * 16);
  put16(&out, log);
  put16(&out, n * 16 - power * 16);
  std::size_t offset = 12 + n * 16;
  std::size_t head_at = 0;
  for (const auto& [t, bytes] : out_tables) {
    if (t == tag("head")) head_at = offset;
    put32(&out, t);
    put32(&out, checksum(bytes));
    put32(&out, static_cast<std::uint32_t>(offset));
    // The directory has the length without padding, while the offset advances by the padded one.
    // This must match the padding of the loop that writes the tables.
    put32(&out, static_cast<std::uint32_t>(bytes.size()));
    offset += (bytes.size() + 3) & ~std::size_t{3};
  }
  for (const auto& entry : out_tables) {
    out += entry.second;
    out.resize((out.size() + 3) & ~std::size_t{3}, '\0');
  }
  // Chosen so that the words of the finished file add up to 0xB1B0AFBA. The sum is taken before
  // the field is written, while it is still zero; the checksum of head in the directory also
  // counts it as zero.
  set32(&out, head_at + 8, 0xB1B0AFBA - checksum(out));
  return out;
}

std::string to_unicode_cmap(const std::vector<std::pair<std::uint32_t, char32_t>>& map,
                            int code_bytes) {
  code_bytes = std::clamp(code_bytes, 1, 4);
  // Held in 64 bits because four-byte codes number 2^32, one more than 32 bits can hold.
  std::uint64_t codes = std::uint64_t{1} << (8 * code_bytes);
  // One code point for each code, the first given; in the order of codes.
  std::map<std::uint32_t, char32_t> by_code;
  for (const auto& [code, cp] : map) {
    // A code too large for the code length is left out, and emplace keeps the first entry for a
    // repeated code.
    if (code < codes) by_code.emplace(code, cp);
  }
  auto hex = [](std::uint32_t v, int digits) {
    // Room for eight digits, the most a 32-bit value needs, and the closing zero.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%0*X", digits, static_cast<unsigned>(v));
    return std::string(buf);
  };
  auto code_text = [&](std::uint32_t code) { return "<" + hex(code, code_bytes * 2) + ">"; };
  auto unicode_text = [&](char32_t cp) {
    // Lone surrogates and values past the end of Unicode become U+FFFD, the replacement character.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x10000) return "<" + hex(cp, 4) + ">";
    // Above the BMP the text is a UTF-16 surrogate pair: 0x1F600 leaves 0xF600, which gives D83D
    // and DE00, written <D83DDE00>.
    std::uint32_t v = cp - 0x10000;
    return "<" + hex(0xD800 + (v >> 10), 4) + hex(0xDC00 + (v & 0x3FF), 4) + ">";
  };

  // Runs of codes that go up with their code points, within one last byte,
  // become ranges; the rest single codes.
  struct Range {
    std::uint32_t first, last;
    char32_t cp;
  };
  std::vector<Range> ranges, singles;
  for (auto it = by_code.begin(); it != by_code.end();) {
    Range r{it->first, it->first, it->second};
    auto next = std::next(it);
    // Codes 3, 4, 5 for A, B, C become one range, <0003> <0005> <0041>. A run ends where the last
    // byte of the code or of the code point would roll over to 00, as at 0x00FF to 0x0100.
    // Starting below 0xD800 keeps surrogates and pairs out of ranges.
    while (next != by_code.end() && next->first == r.last + 1 && (next->first & 0xFF) != 0 &&
           next->second == r.cp + (r.last - r.first) + 1 && r.cp < 0xD800 &&
           ((r.cp + (next->first - r.first)) & 0xFF) != 0) {
      r.last = next->first;
      ++next;
    }
    (r.last > r.first ? ranges : singles).push_back(r);
    // Continues after the whole run, so that a code lands in just one of the two lists.
    it = next;
  }

  std::string out =
      "/CIDInit /ProcSet findresource begin\n"
      "12 dict begin\n"
      "begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n"
      "/CMapType 2 def\n"
      "1 begincodespacerange\n" +
      code_text(0) + " " + code_text(static_cast<std::uint32_t>(codes - 1)) +
      "\nendcodespacerange\n";
  // No more than 100 entries a block.
  for (std::size_t i = 0; i < singles.size(); i += 100) {
    // The last block takes what is left: 250 entries make blocks of 100, 100 and 50. With no
    // entries no block is written.
    std::size_t n = std::min<std::size_t>(100, singles.size() - i);
    out += std::to_string(n) + " beginbfchar\n";
    for (std::size_t k = i; k < i + n; ++k) {
      out += code_text(singles[k].first) + " " + unicode_text(singles[k].cp) + "\n";
    }
    out += "endbfchar\n";
  }
  for (std::size_t i = 0; i < ranges.size(); i += 100) {
    std::size_t n = std::min<std::size_t>(100, ranges.size() - i);
    out += std::to_string(n) + " beginbfrange\n";
    for (std::size_t k = i; k < i + n; ++k) {
      // One code point stands for the whole range; a reader adds the distance from the first code
      // to it.
      out += code_text(ranges[k].first) + " " + code_text(ranges[k].last) + " " +
             unicode_text(ranges[k].cp) + "\n";
    }
    out += "endbfrange\n";
  }
  out +=
      "endcmap\n"
      "CMapName currentdict /CMap defineresource pop\n"
      "end\n"
      "end\n";
  return out;
}

}  // namespace print
