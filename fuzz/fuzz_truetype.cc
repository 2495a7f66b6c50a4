// The TrueType reader over damaged font files: no read outside the bytes
// given, whatever the tables say. A font that parses gives glyphs inside
// it, and subsets of it, hinted and not, that parse again and are their own
// subsets: the subset of all their glyphs in their order is the same file
// byte for byte.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "print/truetype.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string reason;
  std::optional<print::TrueTypeFont> font =
      print::TrueTypeFont::parse(std::string(reinterpret_cast<const char*>(data), size), &reason);
  if (!font) {
    FUZZ_CHECK(!reason.empty(), "a font refused without a reason");
    return 0;
  }
  std::size_t count = font->glyph_count();
  FUZZ_CHECK(count >= 1, "a font without glyphs");
  std::vector<std::uint16_t> glyphs;
  for (char32_t cp : {U'A', U'\u00E9', U'\u256C', U'\U0001F600', char32_t{0xFFFF}}) {
    std::uint16_t g = font->glyph_of(cp);
    FUZZ_CHECK(g < count, "a glyph past the font");
    font->advance_of(g);
    glyphs.push_back(g);
  }
  // Some glyphs by number too, past the end of the font among them.
  for (std::size_t i = 0; i + 1 < size && i < 16; i += 2) {
    glyphs.push_back(static_cast<std::uint16_t>(data[i] << 8 | data[i + 1]));
  }
  for (bool hinted : {true, false}) {
    std::vector<std::uint16_t> ids;
    std::string sub = font->subset(glyphs, &ids, hinted);
    FUZZ_CHECK(ids.size() == glyphs.size(), "new numbers missing");
    std::optional<print::TrueTypeFont> again = print::TrueTypeFont::parse(sub, &reason);
    FUZZ_CHECK(again.has_value(), "the subset does not parse: " + reason);
    for (std::uint16_t id : ids) {
      FUZZ_CHECK(id < again->glyph_count(), "a new number past the subset");
    }

    std::vector<std::uint16_t> all;
    for (std::size_t g = 1; g < again->glyph_count(); ++g) {
      all.push_back(static_cast<std::uint16_t>(g));
    }
    std::vector<std::uint16_t> same_ids;
    FUZZ_CHECK(again->subset(all, &same_ids, hinted) == sub, "the subset is not its own subset");
    for (std::size_t k = 0; k < all.size(); ++k) FUZZ_CHECK(same_ids[k] == all[k], "renumbered");
  }
  return 0;
}
