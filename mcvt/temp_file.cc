#include "mcvt/temp_file.h"

#include <cstdio>

namespace mcvt {

std::string_view directory_part(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) return path.substr(0, slash + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return {};
}

std::optional<TempFile> create_temp_beside(dos::Env& env, const std::string& target) {
  std::string dir(directory_part(target));
  // Names a DOS directory can hold; a leftover of an interrupted run only
  // moves the next one on to the following number.
  for (int n = 0; n <= 9999; ++n) {
    char base[16];
    std::snprintf(base, sizeof base, "MCVT%04d.TMP", n);
    std::string name = dir + base;
    if (auto file = env.create_new(name)) return TempFile{name, std::move(file)};
    // Anything but a name already taken (a directory that cannot be
    // written, one that does not exist) fails every number alike.
    if (!env.exists(name)) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace mcvt
