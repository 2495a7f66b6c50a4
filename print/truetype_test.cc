// The TrueType reader and subsetter on the font built into the programs.
// The subsets are checked by a reader of the tables written here apart
// from the one under test, so that a fault shared by the writer and the
// reader of the code does not hide itself.
#include "print/truetype.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos/mem_env.h"
#include "print/codepage.h"
#include "print/font_source.h"
#include "testing/testing.h"

namespace print {
namespace {

std::uint32_t be16(std::string_view s, std::size_t at) {
  return static_cast<unsigned char>(s.at(at)) << 8 | static_cast<unsigned char>(s.at(at + 1));
}
std::uint32_t be32(std::string_view s, std::size_t at) {
  return be16(s, at) << 16 | be16(s, at + 2);
}
void put_be16(std::string* s, std::size_t at, std::uint32_t v) {
  s->at(at) = static_cast<char>(v >> 8);
  s->at(at + 1) = static_cast<char>(v);
}
void put_be32(std::string* s, std::size_t at, std::uint32_t v) {
  put_be16(s, at, v >> 16);
  put_be16(s, at + 2, v);
}

struct Entry {
  std::uint32_t checksum, offset, length;
};

// The table directory of a font file, by tag, in the file's order.
std::vector<std::pair<std::string, Entry>> directory(std::string_view font) {
  std::vector<std::pair<std::string, Entry>> tables;
  for (std::uint32_t i = 0; i < be16(font, 4); ++i) {
    std::size_t at = 12 + i * 16;
    tables.emplace_back(std::string(font.substr(at, 4)),
                        Entry{be32(font, at + 4), be32(font, at + 8), be32(font, at + 12)});
  }
  return tables;
}

Entry find_table(std::string_view font, const std::string& tag) {
  for (const auto& [t, e] : directory(font)) {
    if (t == tag) return e;
  }
  ADD_FAILURE() << "no table " << tag;
  return {0, 0, 0};
}

std::string_view table_bytes(std::string_view font, const std::string& tag) {
  Entry e = find_table(font, tag);
  return font.substr(e.offset, e.length);
}

std::uint32_t sum_words(std::string_view bytes) {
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

// The outline bytes of each glyph of a font file, through its loca.
std::vector<std::string_view> outlines(std::string_view font) {
  bool long_loca = be16(table_bytes(font, "head"), 50) == 1;
  std::uint32_t count = be16(table_bytes(font, "maxp"), 4);
  std::string_view loca = table_bytes(font, "loca");
  std::string_view glyf = table_bytes(font, "glyf");
  std::vector<std::string_view> out;
  for (std::uint32_t g = 0; g < count; ++g) {
    std::uint32_t from = long_loca ? be32(loca, g * 4) : be16(loca, g * 2) * 2;
    std::uint32_t to = long_loca ? be32(loca, g * 4 + 4) : be16(loca, g * 2 + 2) * 2;
    out.push_back(glyf.substr(from, to - from));
  }
  return out;
}

// The glyphs a composite outline refers to, with where each number lies.
std::vector<std::pair<std::size_t, std::uint32_t>> components(std::string_view outline) {
  std::vector<std::pair<std::size_t, std::uint32_t>> parts;
  if (outline.empty() || static_cast<std::int16_t>(be16(outline, 0)) >= 0) return parts;
  std::size_t at = 10;
  for (;;) {
    std::uint32_t flags = be16(outline, at);
    parts.emplace_back(at + 2, be16(outline, at + 2));
    at += 4 + (flags & 1 ? 4 : 2) + (flags & 8 ? 2 : flags & 0x40 ? 4 : flags & 0x80 ? 8 : 0);
    if (!(flags & 0x20)) return parts;
  }
}

const TrueTypeFont& builtin() {
  static const TrueTypeFont font = [] {
    std::string reason;
    std::optional<TrueTypeFont> f = TrueTypeFont::parse(std::string(builtin_font_data()), &reason);
    if (!f) throw std::runtime_error("the built-in font does not parse: " + reason);
    return *f;
  }();
  return font;
}

// An outline without its instructions: a simple glyph's count of them made
// 0 and the bytes dropped; a composite's flag of them cleared in every part
// and what follows the last part dropped.
std::string without_instructions(std::string outline) {
  if (outline.empty()) return outline;
  std::int16_t contours = static_cast<std::int16_t>(be16(outline, 0));
  if (contours >= 0) {
    std::size_t at = 10 + 2 * static_cast<std::size_t>(contours);
    std::size_t length = be16(outline, at);
    return outline.substr(0, at) + std::string(2, '\0') + outline.substr(at + 2 + length);
  }
  std::size_t at = 10;
  for (;;) {
    std::uint32_t flags = be16(outline, at);
    put_be16(&outline, at, flags & ~0x0100u);
    at += 4 + (flags & 1 ? 4 : 2) + (flags & 8 ? 2 : flags & 0x40 ? 4 : flags & 0x80 ? 8 : 0);
    if (!(flags & 0x20)) return outline.substr(0, at);
  }
}

// Checks a subset file whole against the original: the tables a PDF viewer
// needs and no others, each aligned and with its checksum, the file's
// checksum, and each new glyph's outline the old one's, byte for byte but
// for the numbers of the parts of composite glyphs, which must name the new
// numbers of the same parts, and, unhinted, without instructions. old_of[k]
// is the old number of new glyph k.
void expect_faithful_subset(const std::string& sub, const std::vector<std::uint32_t>& old_of,
                            bool hinted) {
  SCOPED_TRACE(hinted ? "hinted" : "unhinted");
  std::string_view original = builtin_font_data();
  std::vector<std::string> tags;
  for (const auto& [tag, e] : directory(sub)) {
    tags.push_back(tag);
    EXPECT_EQ(e.offset % 4, 0u) << tag;
    ASSERT_LE(e.offset + e.length, sub.size()) << tag;
    std::string bytes = sub.substr(e.offset, e.length);
    if (tag == "head") put_be32(&bytes, 8, 0);
    EXPECT_EQ(e.checksum, sum_words(bytes)) << tag;
  }
  if (hinted) {
    EXPECT_EQ(tags, (std::vector<std::string>{"cvt ", "fpgm", "glyf", "head", "hhea", "hmtx",
                                              "loca", "maxp", "prep"}));
    for (const char* tag : {"cvt ", "fpgm", "prep"}) {
      EXPECT_EQ(table_bytes(sub, tag), table_bytes(original, tag)) << tag;
    }
  } else {
    EXPECT_EQ(tags, (std::vector<std::string>{"glyf", "head", "hhea", "hmtx", "loca", "maxp"}));
  }
  // The directory's binary-search fields for its 9 or 6 tables: 16 times
  // the largest power of two in the count, that power's log, the rest.
  const std::vector<std::uint32_t> search = {be16(sub, 6), be16(sub, 8), be16(sub, 10)};
  EXPECT_EQ(search, hinted ? (std::vector<std::uint32_t>{128, 3, 16})
                           : (std::vector<std::uint32_t>{64, 2, 32}));
  EXPECT_EQ(sum_words(sub), 0xB1B0AFBAu);

  std::vector<std::string_view> old_outlines = outlines(original);
  std::vector<std::string_view> new_outlines = outlines(sub);
  ASSERT_EQ(new_outlines.size(), old_of.size());
  std::map<std::uint32_t, std::uint32_t> new_of;
  for (std::uint32_t k = 0; k < old_of.size(); ++k) {
    EXPECT_TRUE(new_of.emplace(old_of[k], k).second) << "glyph " << old_of[k] << " twice";
  }
  bool long_loca = be16(table_bytes(sub, "head"), 50) == 1;
  std::string_view loca = table_bytes(sub, "loca");
  for (std::uint32_t k = 0; k < old_of.size(); ++k) {
    std::uint32_t offset = long_loca ? be32(loca, k * 4) : be16(loca, k * 2) * 2;
    EXPECT_EQ(offset % 4, 0u) << "glyph " << k;
    std::string expected(old_outlines[old_of[k]]);
    for (const auto& [place, part] : components(expected)) {
      auto it = new_of.find(part);
      ASSERT_NE(it, new_of.end()) << "the part " << part << " of glyph " << old_of[k] << " is lost";
      put_be16(&expected, place, it->second);
    }
    if (!hinted) expected = without_instructions(expected);
    // The outline padded to four bytes.
    expected.resize((expected.size() + 3) / 4 * 4, '\0');
    EXPECT_EQ(std::string(new_outlines[k]), expected) << "glyph " << k << " (" << old_of[k] << ")";
  }

  std::string reason;
  std::optional<TrueTypeFont> again = TrueTypeFont::parse(sub, &reason);
  ASSERT_TRUE(again) << reason;
  ASSERT_EQ(again->glyph_count(), old_of.size());
  for (std::uint32_t k = 0; k < old_of.size(); ++k) {
    EXPECT_EQ(again->advance_of(static_cast<std::uint16_t>(k)),
              builtin().advance_of(static_cast<std::uint16_t>(old_of[k])));
  }
  EXPECT_EQ(again->metrics().units_per_em, builtin().metrics().units_per_em);
  EXPECT_EQ(again->metrics().ascent, builtin().metrics().ascent);
}

TEST(TrueType, BuiltinFontMetrics) {
  const FontMetrics& m = builtin().metrics();
  // As the font's head, hhea and post tables give them.
  EXPECT_EQ(m.units_per_em, 2048);
  EXPECT_EQ(m.ascent, 1901);
  EXPECT_EQ(m.descent, -483);
  EXPECT_EQ(m.cap_height, 1901);  // its OS/2 table is of version 1, without one
  EXPECT_EQ(m.x_min, -1144);
  EXPECT_EQ(m.y_min, -767);
  EXPECT_EQ(m.x_max, 1470);
  EXPECT_EQ(m.y_max, 2106);
  EXPECT_EQ(m.italic_angle, 0.0);
  EXPECT_TRUE(m.fixed_pitch);
  EXPECT_EQ(m.postscript_name, "DejaVuSansMono");
  EXPECT_EQ(builtin().glyph_count(), 3377u);
}

TEST(TrueType, EveryGlyphOfCodePage437IsInTheBuiltinFont) {
  std::set<std::uint16_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    char32_t cp = codepage_glyphs(437)[byte];
    std::uint16_t g = builtin().glyph_of(cp);
    EXPECT_NE(g, 0) << "byte " << byte << " U+" << std::hex << static_cast<unsigned>(cp);
    EXPECT_EQ(builtin().advance_of(g), 1233) << "byte " << byte;
    seen.insert(g);
  }
  // Distinct glyphs: a map that sent many code points to one glyph would pass
  // the test above.
  EXPECT_GE(seen.size(), 250u);
  EXPECT_EQ(builtin().glyph_of(U'A'), 36);
  EXPECT_NE(builtin().glyph_of(U'é'), builtin().glyph_of(U'e'));
}

TEST(TrueType, CodePointsWithoutGlyphGiveGlyphZero) {
  for (char32_t cp : {char32_t{0x1F600}, char32_t{0xFFFF}, char32_t{0x10FFFF}, char32_t{0x110000},
                      char32_t{0xFFFFFFFF}, char32_t{0xE000}}) {
    EXPECT_EQ(builtin().glyph_of(cp), 0) << std::hex << static_cast<unsigned>(cp);
  }
  // Glyph numbers past the font take the last advance, not a read outside.
  EXPECT_EQ(builtin().advance_of(65535), 1233);
}

// The font with its full-repertoire maps made unreadable, so that the
// reader falls back on the BMP map (format 4); both maps must agree on
// every code point of the BMP.
TEST(TrueType, TheBmpMapAgreesWithTheFullOne) {
  std::string data(builtin_font_data());
  Entry cmap = find_table(data, "cmap");
  int hidden = 0;
  for (std::uint32_t i = 0; i < be16(data, cmap.offset + 2); ++i) {
    std::size_t sub = cmap.offset + be32(data, cmap.offset + 8 + i * 8);
    if (be16(data, sub) == 12) {
      put_be16(&data, sub, 99);
      ++hidden;
    }
  }
  ASSERT_GT(hidden, 0);
  std::string reason;
  std::optional<TrueTypeFont> bmp_only = TrueTypeFont::parse(data, &reason);
  ASSERT_TRUE(bmp_only) << reason;
  int differing = 0, mapped = 0;
  for (char32_t cp = 0; cp <= 0xFFFF; ++cp) {
    std::uint16_t g = bmp_only->glyph_of(cp);
    if (g != builtin().glyph_of(cp)) ++differing;
    if (g != 0) ++mapped;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(mapped, 3000);
}

TEST(TrueType, SubsetHoldsGlyphZeroTheGlyphsAskedAndTheirParts) {
  const TrueTypeFont& font = builtin();
  std::uint16_t a = font.glyph_of(U'A'), e_acute = font.glyph_of(U'é'), box = font.glyph_of(U'╬'),
                heart = font.glyph_of(U'♥');
  std::vector<std::uint32_t> e_parts;
  for (const auto& part : components(outlines(builtin_font_data())[e_acute])) {
    e_parts.push_back(part.second);
  }
  ASSERT_EQ(e_parts.size(), 2u) << "é is expected to be made of e and an accent";

  std::vector<std::uint32_t> old_of{0, heart, e_acute, a, box};
  old_of.insert(old_of.end(), e_parts.begin(), e_parts.end());
  for (bool hinted : {true, false}) {
    std::vector<std::uint16_t> ids;
    std::string sub = font.subset({heart, e_acute, a, box, heart, 0, 60000}, &ids, hinted);
    // In the order asked, a glyph asked twice once, a glyph the font lacks
    // as glyph 0; the parts of é after them.
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{1, 2, 3, 4, 1, 0, 0}));
    expect_faithful_subset(sub, old_of, hinted);
  }
}

TEST(TrueType, SubsetFollowsCompositesIntoCompositeParts) {
  // A composite glyph one of whose parts is composite itself.
  std::vector<std::string_view> all = outlines(builtin_font_data());
  std::uint16_t nested = 0;
  for (std::size_t g = 0; g < all.size() && nested == 0; ++g) {
    for (const auto& part : components(all[g])) {
      if (!components(all[part.second]).empty()) nested = static_cast<std::uint16_t>(g);
    }
  }
  ASSERT_NE(nested, 0);
  std::vector<std::uint16_t> ids;
  std::string sub = builtin().subset({nested}, &ids);
  EXPECT_EQ(ids, std::vector<std::uint16_t>{1});
  // Every glyph reachable from it, and nothing more.
  std::set<std::uint32_t> reachable{0, nested};
  for (bool grew = true; grew;) {
    grew = false;
    for (std::uint32_t g : std::set<std::uint32_t>(reachable)) {
      for (const auto& part : components(all[g])) grew |= reachable.insert(part.second).second;
    }
  }
  std::vector<std::string_view> kept = outlines(sub);
  EXPECT_EQ(kept.size(), reachable.size());
  std::string reason;
  ASSERT_TRUE(TrueTypeFont::parse(sub, &reason)) << reason;
}

TEST(TrueType, SubsetOfEveryGlyphInReverseIsTheWholeFont) {
  // Large enough for the long form of loca; the reverse order renumbers
  // every part of every composite glyph.
  std::vector<std::uint16_t> glyphs;
  for (std::size_t g = builtin().glyph_count() - 1; g >= 1; --g) {
    glyphs.push_back(static_cast<std::uint16_t>(g));
  }
  std::vector<std::uint32_t> old_of{0};
  for (std::size_t k = 0; k < glyphs.size(); ++k) old_of.push_back(glyphs[k]);
  for (bool hinted : {true, false}) {
    std::vector<std::uint16_t> ids;
    std::string sub = builtin().subset(glyphs, &ids, hinted);
    EXPECT_EQ(be16(table_bytes(sub, "head"), 50), 1u);
    for (std::size_t k = 0; k < glyphs.size(); ++k) EXPECT_EQ(ids[k], k + 1);
    expect_faithful_subset(sub, old_of, hinted);
  }
}

TEST(TrueType, SubsetIsSmallAndTheSameEachTime) {
  std::vector<std::uint16_t> glyphs;
  for (char32_t cp : codepage_glyphs(437)) glyphs.push_back(builtin().glyph_of(cp));
  std::vector<std::uint16_t> ids, ids_again;
  std::string sub = builtin().subset(glyphs, &ids);
  EXPECT_EQ(sub, builtin().subset(glyphs, &ids_again));
  EXPECT_EQ(ids, ids_again);
  // 32,804 bytes as measured for all the glyphs of code page 437, under a
  // tenth of the font.
  EXPECT_LT(sub.size(), builtin_font_data().size() / 8);

  // A subset is its own subset: nothing added, nothing renumbered.
  std::string reason;
  std::optional<TrueTypeFont> again = TrueTypeFont::parse(sub, &reason);
  ASSERT_TRUE(again) << reason;
  std::vector<std::uint16_t> all;
  for (std::size_t g = 1; g < again->glyph_count(); ++g)
    all.push_back(static_cast<std::uint16_t>(g));
  EXPECT_EQ(again->subset(all, &ids), sub);
}

// Damaged files, each refused for its own reason.
TEST(TrueType, DamagedFontsAreRefusedWithAReason) {
  std::string font(builtin_font_data());
  Entry loca = find_table(font, "loca");
  Entry head = find_table(font, "head");
  Entry glyf = find_table(font, "glyf");
  std::size_t end_of_tables = 0;
  for (const auto& [tag, e] : directory(font)) {
    end_of_tables = std::max<std::size_t>(end_of_tables, e.offset + e.length);
  }
  auto with = [&](auto change) {
    std::string f = font;
    change(&f);
    return f;
  };
  struct Case {
    const char* what;
    std::string data;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", "", "too short"},
      {"a header alone", font.substr(0, 12), "table directory"},
      {"text", std::string(400, 'x'), "not a TrueType font"},
      {"PostScript outlines", "OTTO" + font.substr(4), "PostScript (CFF) outlines"},
      {"an empty collection", std::string("ttcf\0\1\0\0\0\0\0\0", 12) + std::string(20, '\0'),
       "collection"},
      {"cut in the middle", font.substr(0, font.size() / 2), "runs past the end"},
      {"the last table cut by one byte", font.substr(0, end_of_tables - 1), "runs past the end"},
      {"a wrong head", with([&](std::string* f) { put_be32(f, head.offset + 12, 0); }), "'head'"},
      {"a glyph past glyf", with([&](std::string* f) {
         bool long_loca = be16(*f, head.offset + 50) == 1;
         if (long_loca) {
           put_be32(f, loca.offset + 40, glyf.length + 4);
         } else {
           put_be16(f, loca.offset + 20, glyf.length / 2 + 2);
         }
       }),
       "outline of glyph 9"},
      {"no glyphs",
       with([&](std::string* f) { put_be16(f, find_table(font, "maxp").offset + 4, 0); }),
       "'maxp'"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(TrueTypeFont::parse(c.data, &reason)) << c.what;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
  }
}

// The em in 16 to 16,384 units, as the format allows: each end is a font,
// one unit past it a damaged head.
TEST(TrueType, TheEmTakesSixteenTo16384Units) {
  std::string font(builtin_font_data());
  const Entry head = find_table(font, "head");
  for (unsigned units : {15u, 16u, 2048u, 16384u, 16385u}) {
    std::string f = font;
    put_be16(&f, head.offset + 18, units);
    std::string reason;
    std::optional<TrueTypeFont> parsed = TrueTypeFont::parse(f, &reason);
    if (units < 16 || units > 16384) {
      EXPECT_FALSE(parsed) << units;
      EXPECT_NE(reason.find("'head'"), std::string::npos) << units << ": " << reason;
    } else {
      ASSERT_TRUE(parsed) << units << ": " << reason;
      EXPECT_EQ(parsed->metrics().units_per_em, static_cast<int>(units));
    }
  }
}

TEST(TrueType, ABrokenPartReferenceBecomesGlyphZero) {
  std::string font(builtin_font_data());
  std::uint16_t e_acute = builtin().glyph_of(U'é');
  std::string_view outline = outlines(font)[e_acute];
  std::size_t place = components(outline).front().first;
  put_be16(&font, static_cast<std::size_t>(outline.data() - font.data()) + place, 65000);
  std::string reason;
  std::optional<TrueTypeFont> damaged = TrueTypeFont::parse(font, &reason);
  ASSERT_TRUE(damaged) << reason;
  std::vector<std::uint16_t> ids;
  std::string sub = damaged->subset({e_acute}, &ids);
  std::vector<std::string_view> kept = outlines(sub);
  ASSERT_EQ(kept.size(), 3u);  // glyph 0, é and its one sound part
  EXPECT_EQ(components(kept[1]).front().second, 0u);
}

// The built-in font pads every outline to four bytes itself; other fonts
// may not, and the subset must then pad them.
TEST(TrueType, OutlinesOfOddLengthAreAligned) {
  std::string font(builtin_font_data());
  Entry loca = find_table(font, "loca");
  ASSERT_EQ(be16(table_bytes(font, "head"), 50), 1u);
  std::uint16_t a = builtin().glyph_of(U'A');
  // A's outline one byte shorter, the next glyph's one byte longer.
  put_be32(&font, loca.offset + (a + 1u) * 4, be32(font, loca.offset + (a + 1u) * 4) - 1);
  std::string reason;
  std::optional<TrueTypeFont> odd = TrueTypeFont::parse(font, &reason);
  ASSERT_TRUE(odd) << reason;
  std::vector<std::uint16_t> ids;
  std::string sub = odd->subset({a, static_cast<std::uint16_t>(a + 1), a}, &ids);
  std::vector<std::string_view> kept = outlines(sub);
  ASSERT_EQ(kept.size(), 3u);
  std::vector<std::string_view> old = outlines(font);
  EXPECT_EQ(kept[1].substr(0, old[a].size()), old[a]);
  EXPECT_EQ(kept[2].substr(0, old[a + 1].size()), old[a + 1]);
  std::string_view new_loca = table_bytes(sub, "loca");
  for (std::uint32_t k = 0; k <= 3; ++k) {
    std::uint32_t offset =
        be16(table_bytes(sub, "head"), 50) == 1 ? be32(new_loca, k * 4) : be16(new_loca, k * 2) * 2;
    EXPECT_EQ(offset % 4, 0u) << k;
  }
}

// Instructions said to run past their outline leave no points to keep: the
// unhinted subset keeps the contours' ends alone, and so again when made of
// itself (the padding after the outline must not pass for instructions).
TEST(TrueType, InstructionsPastTheOutlineAreDroppedWithIt) {
  std::string font(builtin_font_data());
  std::uint16_t a = builtin().glyph_of(U'A');
  std::string_view outline = outlines(font)[a];
  std::size_t contours = be16(outline, 0);
  std::size_t at = static_cast<std::size_t>(outline.data() - font.data()) + 10 + 2 * contours;
  put_be16(&font, at, 0xFFFF);
  std::string reason;
  std::optional<TrueTypeFont> damaged = TrueTypeFont::parse(font, &reason);
  ASSERT_TRUE(damaged) << reason;
  std::vector<std::uint16_t> ids;
  std::string sub = damaged->subset({a}, &ids, false);
  std::string expected(outline.substr(0, 10 + 2 * contours));
  expected += std::string(2, '\0');
  expected.resize((expected.size() + 3) / 4 * 4, '\0');
  EXPECT_EQ(std::string(outlines(sub)[1]), expected);
  std::optional<TrueTypeFont> again = TrueTypeFont::parse(sub, &reason);
  ASSERT_TRUE(again) << reason;
  EXPECT_EQ(again->subset({1}, &ids, false), sub);
}

// An outline cut short where its padding completes a field: the subset holds
// it padded, so the padding must read as it did in the font, or the subset
// of the subset differs. Cut inside a simple glyph's count of instructions,
// and inside a composite's second part, whose number would then be taken
// from half a byte of the font and half of padding.
TEST(TrueType, AnOutlineCutShortReadsTheSameFromItsSubset) {
  struct Case {
    const char* what;
    char32_t glyph;
    // Bytes kept of the outline, from its contour count; that last byte is
    // set to 0xFF.
    std::size_t (*cut)(std::string_view outline);
  } cases[] = {
      {"simple, inside its count of instructions", U'A',
       [](std::string_view o) { return 10 + 2 * std::size_t{be16(o, 0)} + 1; }},
      {"composite, inside its second part", U'é',
       [](std::string_view o) { return components(o).at(1).first + 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string font(builtin_font_data());
    Entry loca = find_table(font, "loca");
    std::uint16_t g = builtin().glyph_of(c.glyph);
    std::string_view outline = outlines(font)[g];
    std::size_t keep = c.cut(outline);
    ASSERT_LT(keep, outline.size());
    std::size_t start = static_cast<std::size_t>(outline.data() - font.data());
    font[start + keep - 1] = '\xFF';
    put_be32(&font, loca.offset + (g + 1u) * 4, be32(font, loca.offset + g * 4u) + keep);
    std::string reason;
    std::optional<TrueTypeFont> cut = TrueTypeFont::parse(font, &reason);
    ASSERT_TRUE(cut) << reason;
    for (bool hinted : {true, false}) {
      SCOPED_TRACE(hinted ? "hinted" : "unhinted");
      std::vector<std::uint16_t> ids;
      std::string sub = cut->subset({g}, &ids, hinted);
      std::optional<TrueTypeFont> again = TrueTypeFont::parse(sub, &reason);
      ASSERT_TRUE(again) << reason;
      std::vector<std::uint16_t> all;
      for (std::uint16_t k = 1; k < again->glyph_count(); ++k) all.push_back(k);
      EXPECT_EQ(again->subset(all, &ids, hinted), sub);
    }
  }
}

// Bytes changed all over the tables the reader uses: never a read outside
// the file (the sanitizer builds and the bounds checks see it), and a font
// that still parses gives a subset that parses too.
TEST(TrueType, ChangedBytesNeverLeadOutside) {
  const std::string font(builtin_font_data());
  std::vector<std::size_t> places;
  for (std::size_t at = 0; at < 12 + 18 * 16; ++at) places.push_back(at);
  for (const char* tag : {"head", "hhea", "maxp", "cmap", "loca", "name", "post", "OS/2"}) {
    Entry e = find_table(font, tag);
    std::size_t n = std::min<std::size_t>(e.length, 160);
    for (std::size_t at = 0; at < n; ++at) places.push_back(e.offset + at);
  }
  std::uint16_t e_acute = builtin().glyph_of(U'é');
  std::size_t parsed = 0;
  std::string damaged = font;
  for (std::size_t at : places) {
    for (unsigned char value : {0x00, 0x7F, 0xFF}) {
      char was = damaged[at];
      damaged[at] = static_cast<char>(value);
      std::string reason;
      std::optional<TrueTypeFont> f = TrueTypeFont::parse(damaged, &reason);
      if (f) {
        ++parsed;
        std::vector<std::uint16_t> ids;
        for (char32_t cp : {U'A', U'é', U'╬', U'\U0001F600'}) ids.push_back(f->glyph_of(cp));
        ids.push_back(e_acute);
        std::vector<std::uint16_t> new_ids;
        for (bool hinted : {true, false}) {
          std::string sub = f->subset(ids, &new_ids, hinted);
          EXPECT_TRUE(TrueTypeFont::parse(sub, &reason)) << "byte " << at << ": " << reason;
        }
      } else {
        EXPECT_FALSE(reason.empty()) << "byte " << at;
      }
      damaged[at] = was;
    }
  }
  EXPECT_GT(parsed, 0u);
}

// A small reader of ToUnicode maps, so that what the map says is checked
// rather than how it is written.
std::map<std::uint32_t, std::u32string> read_cmap(const std::string& text) {
  std::map<std::uint32_t, std::u32string> out;
  auto hex_at = [&](std::size_t* at) {
    std::size_t open = text.find('<', *at), close = text.find('>', open);
    *at = close + 1;
    return text.substr(open + 1, close - open - 1);
  };
  auto unicode = [](const std::string& h) {
    std::u32string s;
    for (std::size_t i = 0; i < h.size(); i += 4) {
      char32_t u = static_cast<char32_t>(std::stoul(h.substr(i, 4), nullptr, 16));
      if (u >= 0xD800 && u < 0xDC00) {
        i += 4;
        u = 0x10000 + ((u - 0xD800) << 10) + (std::stoul(h.substr(i, 4), nullptr, 16) - 0xDC00);
      }
      s.push_back(u);
    }
    return s;
  };
  for (std::size_t at = 0; (at = text.find(" beginbf", at)) != std::string::npos;) {
    bool range = text.compare(at, 13, " beginbfrange") == 0;
    std::size_t start = text.rfind('\n', at) + 1;
    int n = std::stoi(text.substr(start, at - start));
    at += 12;
    for (int i = 0; i < n; ++i) {
      std::uint32_t first = static_cast<std::uint32_t>(std::stoul(hex_at(&at), nullptr, 16));
      std::uint32_t last =
          range ? static_cast<std::uint32_t>(std::stoul(hex_at(&at), nullptr, 16)) : first;
      std::u32string dst = unicode(hex_at(&at));
      if (range) {
        // A reader steps only the last byte: of the codes, and of the
        // destination.
        EXPECT_EQ(first >> 8, last >> 8) << std::hex << "range " << first << "-" << last;
        EXPECT_LE((dst.back() & 0xFF) + (last - first), 0xFFu)
            << std::hex << "range " << first << "-" << last << " to " << std::uint32_t{dst.back()};
      }
      for (std::uint32_t code = first; code <= last; ++code) {
        out[code] = dst;
        ++dst.back();
      }
    }
  }
  return out;
}

TEST(ToUnicode, SmallMapWhole) {
  std::string text = to_unicode_cmap(
      {{3, U'B'}, {1, U'é'}, {2, U'\U0001F600'}, {4, U'C'}, {5, U'D'}, {1, U'x'}}, 2);
  EXPECT_EQ(text,
            "/CIDInit /ProcSet findresource begin\n"
            "12 dict begin\n"
            "begincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n"
            "/CMapType 2 def\n"
            "1 begincodespacerange\n"
            "<0000> <FFFF>\n"
            "endcodespacerange\n"
            "2 beginbfchar\n"
            "<0001> <00E9>\n"
            "<0002> <D83DDE00>\n"
            "endbfchar\n"
            "1 beginbfrange\n"
            "<0003> <0005> <0042>\n"
            "endbfrange\n"
            "endcmap\n"
            "CMapName currentdict /CMap defineresource pop\n"
            "end\n"
            "end\n");
}

TEST(ToUnicode, LargeMapsSayWhatTheyWereGiven) {
  struct Case {
    int code_bytes;
    std::vector<std::pair<std::uint32_t, char32_t>> map;
  };
  std::vector<std::pair<std::uint32_t, char32_t>> cp437, runs, shifted, scattered;
  for (std::uint32_t b = 0; b < 256; ++b) cp437.emplace_back(b, codepage_glyphs(437)[b]);
  // Runs that cross the end of a code's last byte and of a code point's.
  for (std::uint32_t c = 0; c < 700; ++c) runs.emplace_back(c + 0x1F0, U'\u00F0' + c);
  // ... where the two do not cross together.
  for (std::uint32_t c = 0; c < 700; ++c) shifted.emplace_back(c + 0x1F0, U'\u0105' + c);
  for (std::uint32_t c = 0; c < 300; ++c) scattered.emplace_back(c * 7 + 1, U'\U0001F000' + c * 3);
  for (const Case& c : {Case{1, cp437}, Case{2, cp437}, Case{2, runs}, Case{2, shifted},
                        Case{2, scattered}, Case{4, scattered}}) {
    std::string text = to_unicode_cmap(c.map, c.code_bytes);
    std::map<std::uint32_t, std::u32string> expected;
    for (const auto& [code, cp] : c.map) expected[code] = std::u32string(1, cp);
    EXPECT_EQ(read_cmap(text), expected) << c.code_bytes << " bytes";
    // No block over 100 entries.
    for (std::size_t at = 0; (at = text.find(" beginbf", at)) != std::string::npos; ++at) {
      std::size_t start = text.rfind('\n', at) + 1;
      EXPECT_LE(std::stoi(text.substr(start, at - start)), 100);
    }
  }
}

TEST(FontSource, FileOrFamily) {
  struct Case {
    const char* font;
    bool file;
  };
  for (const Case& c : {Case{"DejaVu Sans Mono", false}, Case{"Mono", false}, Case{"a.ttf", true},
                        Case{"A.TTF", true}, Case{"fonts/mono", true}, Case{"c:\\f\\m", true},
                        Case{"ttf", false}, Case{"a.ttf.bak", false}}) {
    EXPECT_EQ(names_font_file(c.font), c.file) << c.font;
  }
}

TEST(FontSource, LoadsTheBuiltinFontAndFontFiles) {
  std::string reason;
  for (const char* name : {"", "DejaVu Sans Mono", "dejavu sans mono"}) {
    std::optional<TrueTypeFont> f = load_font(name, &reason);
    ASSERT_TRUE(f) << name << ": " << reason;
    EXPECT_EQ(f->glyph_count(), builtin().glyph_count());
  }

  dos::MemEnv env;
  std::vector<std::uint16_t> ids;
  env.put("small.ttf", builtin().subset({builtin().glyph_of(U'A')}, &ids));
  env.put("notes.ttf", "not a font at all");
  std::optional<TrueTypeFont> small = load_font_file(env, "small.ttf", &reason);
  EXPECT_FALSE(small) << "a subset has no cmap, so it cannot serve as a font of text";
  EXPECT_EQ(reason,
            "the font file 'small.ttf' cannot be used: it has no map of Unicode characters to "
            "glyphs");
  EXPECT_FALSE(load_font_file(env, "notes.ttf", &reason));
  EXPECT_EQ(reason, "the font file 'notes.ttf' cannot be used: not a TrueType font");
  EXPECT_FALSE(load_font_file(env, "missing.ttf", &reason));
  EXPECT_EQ(reason.rfind("the font file 'missing.ttf' cannot be opened: ", 0), 0u) << reason;
  env.put("whole.ttf", std::string(builtin_font_data()));
  env.fail_reads("whole.ttf", 1000);
  EXPECT_FALSE(load_font_file(env, "whole.ttf", &reason));
  EXPECT_EQ(reason.rfind("the font file 'whole.ttf' cannot be read: ", 0), 0u) << reason;
}

TEST(FontSource, LoadsAFileByItsPath) {
  testing_support::TempDir dir;
  std::string path = (dir / "mono.ttf").string();
  testing_support::write_file(path, builtin_font_data());
  std::string reason;
  std::optional<TrueTypeFont> f = load_font(path, &reason);
  ASSERT_TRUE(f) << reason;
  EXPECT_EQ(f->glyph_count(), builtin().glyph_count());
  EXPECT_EQ(f->glyph_of(U'╬'), builtin().glyph_of(U'╬'));
  EXPECT_FALSE(load_font((dir / "missing.ttf").string(), &reason));
  EXPECT_EQ(
      reason.rfind("the font file '" + (dir / "missing.ttf").string() + "' cannot be opened: ", 0),
      0u)
      << reason;
}

#ifndef _WIN32
TEST(FontSource, FindsAnInstalledFamily) {
  // DejaVu Sans comes with the package that the built-in font is taken from.
  std::string reason;
  std::optional<TrueTypeFont> f = load_font("DejaVu Sans", &reason);
  ASSERT_TRUE(f) << reason;
  EXPECT_EQ(f->metrics().postscript_name, "DejaVuSans");
  EXPECT_FALSE(f->metrics().fixed_pitch);
  EXPECT_NE(f->glyph_of(U'é'), 0);
}
#endif

TEST(FontSource, AFamilyNotInstalledIsRefused) {
  std::string reason;
  EXPECT_FALSE(load_font("No Such Family Qzx", &reason));
#ifdef _WIN32
  EXPECT_EQ(reason,
            "the font 'No Such Family Qzx' cannot be found by its family name in this build; "
            "name its file: --font FILE");
#else
  EXPECT_EQ(reason, "the font 'No Such Family Qzx' is not installed");
#endif
}

}  // namespace
}  // namespace print
