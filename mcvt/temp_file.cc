#include "mcvt/temp_file.h"

#include <cstdio>

namespace mcvt {

std::optional<TempFile> create_temp_beside(dos::Env& env, const std::string& target) {
  std::size_t slash = target.find_last_of("/\\");
  std::string dir;
  if (slash != std::string::npos) {
    dir = target.substr(0, slash + 1);
  } else if (target.size() >= 2 && target[1] == ':') {
    dir = target.substr(0, 2);  // "C:NAME" is in the drive's current directory
  }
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
