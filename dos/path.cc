#include "dos/path.h"

#include <algorithm>

namespace dos {
namespace {

constexpr std::size_t kNameMax = 8;
constexpr std::size_t kExtMax = 4;  // the dot and three characters

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when s is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80                ? 1
                      : b >= 0xC2 && b < 0xE0 ? 2
                      : b >= 0xE0 && b < 0xF0 ? 3
                      : b >= 0xF0 && b < 0xF5 ? 4
                                              : 0;
    if (len == 0 || s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    auto b1 = static_cast<unsigned char>(len > 1 ? s[i + 1] : 0);
    if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0) || (b == 0xF0 && b1 < 0x90) ||
        (b == 0xF4 && b1 >= 0x90)) {
      return false;
    }
    i += len;
  }
  return true;
}

// The first `max` bytes of a name component, as a directory entry holds
// them. A name in UTF-8 is cut before a character that would not fit whole,
// so the piece name stays readable; other names are cut at the byte.
std::string cut(std::string_view part, std::size_t max, bool utf8) {
  if (part.size() <= max) return std::string(part);
  std::size_t n = max;
  if (utf8) {
    while (n > 0 && (static_cast<unsigned char>(part[n]) & 0xC0) == 0x80) --n;
  }
  return std::string(part.substr(0, n));
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return fold(x) == fold(y); });
}

PathParts split_path(std::string_view path) {
  PathParts parts;
  std::size_t start = path.find_first_not_of(' ');
  if (start == std::string_view::npos) return parts;
  path.remove_prefix(start);

  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = std::string(path.substr(0, 2));
    path.remove_prefix(2);
  }

  std::size_t slash = path.find_last_of("\\/");
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string_view dir = path.substr(0, path.size() - last.size());
  if (last == "." || last == "..") {
    dir = path;
    last = {};
  }
  parts.dir = std::string(dir);

  std::size_t dot = last.rfind('.');
  std::string_view name = dot == std::string_view::npos ? last : last.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : last.substr(dot);
  const bool utf8 = valid_utf8(last);
  parts.name = cut(name, kNameMax, utf8);
  parts.ext = cut(ext, kExtMax, utf8);
  return parts;
}

}  // namespace dos
