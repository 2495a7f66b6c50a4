#include "print/font_source.h"

#include <cstddef>
#include <memory>

#include "print/pdf.h"

#ifndef _WIN32
#include <fontconfig/fontconfig.h>
#endif

namespace print {

// Made at build time by cmake/embed_file.cmake.
extern const unsigned char builtin_font_bytes[];
extern const std::size_t builtin_font_bytes_size;

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<TrueTypeFont> read_font(dos::Env& env, const std::string& path, std::size_t index,
                                      const std::string& what, std::string* reason) {
  std::unique_ptr<dos::File> file = env.open_read(path);
  if (!file) {
    *reason = what + " cannot be opened: " + env.last_error();
    return std::nullopt;
  }
  std::string data;
  char buf[65536];
  std::ptrdiff_t got;
  while ((got = file->read(buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(got));
  if (got < 0) {
    *reason = what + " cannot be read: " + env.last_error();
    file->close();
    return std::nullopt;
  }
  // Nothing was written: a failing close loses nothing of the font read.
  file->close();
  std::optional<TrueTypeFont> font = TrueTypeFont::parse(std::move(data), index, reason);
  if (font && !font->has_unicode_map()) {
    *reason = "it has no map of Unicode characters to glyphs";
    font.reset();
  }
  if (!font) *reason = what + " cannot be used: " + *reason;
  return font;
}

#ifndef _WIN32
struct FcDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};

// The file and the index in it of an installed family. Fontconfig always
// offers some font; one of another family means the family is missing.
bool find_family(const std::string& family, std::string* file, std::size_t* index) {
  std::unique_ptr<FcConfig, FcDeleter> config(FcInitLoadConfigAndFonts());
  if (!config) return false;
  std::unique_ptr<FcPattern, FcDeleter> pattern(FcPatternCreate());
  if (!pattern) return false;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result;
  std::unique_ptr<FcPattern, FcDeleter> match(FcFontMatch(config.get(), pattern.get(), &result));
  FcChar8* name = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &name) != FcResultMatch) return false;
  *file = reinterpret_cast<const char*>(name);
  int i = 0;
  if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &i) == FcResultMatch && i > 0) {
    // The low half numbers the face in a collection; the high one a named
    // instance of a variable font.
    *index = static_cast<std::size_t>(i) & 0xFFFF;
  }
  for (int k = 0; FcPatternGetString(match.get(), FC_FAMILY, k, &name) == FcResultMatch; ++k) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) {
      return true;
    }
  }
  return false;
}
#endif

}  // namespace

std::string_view builtin_font_data() {
  return {reinterpret_cast<const char*>(builtin_font_bytes), builtin_font_bytes_size};
}

bool names_font_file(const std::string& font) {
  if (font.find_first_of("/\\") != std::string::npos) return true;
  return font.size() >= 4 && same_ignoring_case(font.substr(font.size() - 4), ".ttf");
}

std::optional<TrueTypeFont> load_font_file(dos::Env& env, const std::string& path,
                                           std::string* reason) {
  return read_font(env, path, 0, "the font file '" + path + "'", reason);
}

std::optional<TrueTypeFont> load_font(const std::string& font, std::string* reason) {
  // The default family is the font carried in the program, so that the same
  // text gives the same PDF whatever is installed.
  if (font.empty() || same_ignoring_case(font, default_font_family)) {
    return TrueTypeFont::parse(std::string(builtin_font_data()), reason);
  }
  if (names_font_file(font)) return load_font_file(dos::default_env(), font, reason);
#ifdef _WIN32
  *reason = "the font '" + font +
            "' cannot be found by its family name in this build; name its file: --font FILE";
  return std::nullopt;
#else
  std::string file;
  std::size_t index = 0;
  if (!find_family(font, &file, &index)) {
    *reason = "the font '" + font + "' is not installed";
    return std::nullopt;
  }
  return read_font(dos::default_env(), file, index, "the font '" + font + "' (" + file + ")",
                   reason);
#endif
}

}  // namespace print
