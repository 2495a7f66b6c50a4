// TrueType fonts: what a PDF needs to know of one, the glyphs of its code
// points, and a smaller font file holding only the glyphs a document uses.
#ifndef PRINT_TRUETYPE_H_
#define PRINT_TRUETYPE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace print {

struct FontMetrics {
  int units_per_em = 1000;
  int ascent = 0, descent = 0;                     // hhea, descent negative
  int cap_height = 0;                              // OS/2 if present, else ascent
  int x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // head
  double italic_angle = 0;                         // post
  bool fixed_pitch = false;                        // post
  std::string postscript_name;                     // name id 6, ASCII, no spaces
};

class TrueTypeFont {
 public:
  // A TrueType (glyf) font file; nothing, and *reason, for anything else.
  static std::optional<TrueTypeFont> parse(std::string data, std::string* reason);
  // The same for the font of that number (from 0) in a collection file; a
  // file of one font ignores the number.
  static std::optional<TrueTypeFont> parse(std::string data, std::size_t index,
                                           std::string* reason);

  // 0: none (cmap 3/1 format 4, 3/10 format 12, 0/x).
  std::uint16_t glyph_of(char32_t code_point) const;
  int advance_of(std::uint16_t glyph) const;  // font units
  // False for a font that maps no Unicode character (a subset, a symbol
  // font): glyph_of() then gives 0 for every one.
  bool has_unicode_map() const;
  const FontMetrics& metrics() const;
  std::size_t glyph_count() const;

  // A font file holding glyph 0 and these glyphs (the parts of composite
  // glyphs added), renumbered in that order: (*new_ids)[k] is the new number
  // of glyphs[k]. Tables: head (checksum adjusted), hhea, maxp, hmtx, loca,
  // glyf, and cvt/fpgm/prep where present; no cmap (the PDF maps codes).
  std::string subset(const std::vector<std::uint16_t>& glyphs,
                     std::vector<std::uint16_t>* new_ids) const;
  // The same without the hinting when hinted is false: no cvt, fpgm or prep,
  // and no instructions in the glyphs, whose outlines stay as they are. PDF
  // viewers scale outlines without running a font's instructions (poppler,
  // MuPDF and Ghostscript draw such a subset alike), and it is half the
  // size: printable ASCII deflates to 5.7 KB instead of 12.2 KB.
  std::string subset(const std::vector<std::uint16_t>& glyphs, std::vector<std::uint16_t>* new_ids,
                     bool hinted) const;

 private:
  struct Table {
    std::size_t offset = 0, length = 0;
  };
  TrueTypeFont() = default;

  std::string data_;
  FontMetrics metrics_;
  std::size_t glyph_count_ = 0;
  bool long_loca_ = false;
  std::size_t number_of_h_metrics_ = 0;
  Table head_, hhea_, maxp_, hmtx_, loca_, glyf_, cvt_, fpgm_, prep_;
  // The cmap subtable used, with its format; 0 for none.
  Table cmap_;
  int cmap_format_ = 0;
};

// The bytes of DejaVu Sans Mono, carried in the program.
std::string_view builtin_font_data();

// The font of --font: empty, or the default family's name in any case
// (print/pdf.h), for the built-in one; a name with a path separator or ending
// in .ttf (any case) is a file; else, on Linux, a family found through
// fontconfig (refused as "the font 'X' is not installed"). *reason says why
// there is none.
std::optional<TrueTypeFont> load_font(const std::string& font, std::string* reason);

// The text of a ToUnicode CMap: each code (code_bytes bytes, big-endian) to
// its code point.
std::string to_unicode_cmap(const std::vector<std::pair<std::uint32_t, char32_t>>& map,
                            int code_bytes);

}  // namespace print

#endif  // PRINT_TRUETYPE_H_
