#include <cstdio>

#include "chunker/chunker.h"
#include "dos/path.h"

namespace chunker {

std::string base_path(const std::string& file_name) {
  dos::PathParts p = dos::split_path(file_name);
  return p.drive + p.dir + p.name;
}

std::string piece_name(const std::string& base, int k) {
  char number[8];
  std::snprintf(number, sizeof number, ".%03d", k);
  return base + number;
}

bool can_open(dos::Env& env, const std::string& name) {
  std::unique_ptr<dos::File> probe = env.open_read(name);
  return probe && probe->close();
}

bool is_own_piece(dos::Env& env, const std::string& file_name) {
  dos::PathParts p = dos::split_path(file_name);
  const std::string& ext = p.ext;
  if (ext.size() != 4) return false;
  int k = 0;
  for (char c : ext.substr(1)) {
    if (c < '0' || c > '9') return false;
    k = k * 10 + (c - '0');
  }
  if (k < 1 || k > kMaxPieces) return false;
  std::string piece = piece_name(p.drive + p.dir + p.name, k);
  // On a case-insensitive file system mammoth.005 is MAMMOTH.005 too, so
  // the names are compared as the file system resolves them.
  return piece == file_name || env.resolve(piece) == env.resolve(file_name);
}

}  // namespace chunker
