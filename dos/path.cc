#include "dos/path.h"

#include <algorithm>

namespace dos {
namespace {

constexpr std::size_t kNameMax = 8;
constexpr std::size_t kExtMax = 4;  // the dot and three characters

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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
  parts.name = std::string(name.substr(0, kNameMax));
  parts.ext = std::string(ext.substr(0, kExtMax));
  return parts;
}

}  // namespace dos
