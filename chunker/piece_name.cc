#include <algorithm>
#include <cstdio>

#include "chunker/chunker.h"
#include "dos/path.h"

namespace chunker {
namespace {

// The piece number that three digits give, 001 to 999; 0 for anything else.
int piece_number(std::string_view digits) {
  if (digits.size() != 3) return 0;
  int k = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    k = k * 10 + (c - '0');
  }
  return k;
}

}  // namespace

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

std::vector<PieceEntry> piece_entries(dos::Env& env, const std::string& base, int from,
                                      bool probe) {
  // Most of the numbers have no piece. Where a lookup of a missing name
  // means a search of the directory, one listing tells which numbers have
  // an entry at all, and only those are looked at.
  std::size_t cut = base.find_last_of("/\\");
  std::string dir = cut == std::string::npos ? std::string() : base.substr(0, cut + 1);
  std::string leaf = base.substr(dir.size());
  std::vector<bool> listed;
  if (auto names = env.list_names(dir)) {
    listed.assign(kMaxPieces + 1, false);
    for (const std::string& n : *names) {
      if (n.size() != leaf.size() + 4 || n[leaf.size()] != '.' ||
          !dos::equal_ignoring_case(std::string_view(n).substr(0, leaf.size()), leaf)) {
        continue;
      }
      int k = piece_number(std::string_view(n).substr(leaf.size() + 1));
      if (k > 0) listed[static_cast<std::size_t>(k)] = true;
    }
  }
  std::vector<PieceEntry> found;
  for (int k = std::max(from, 1); k <= kMaxPieces; ++k) {
    if (!listed.empty() && !listed[static_cast<std::size_t>(k)]) continue;
    std::string name = piece_name(base, k);
    if (probe && can_open(env, name)) {
      found.push_back({k, true});
    } else if (!listed.empty() || env.exists(name)) {
      found.push_back({k, false});
    }
  }
  return found;
}

std::string source_name(const std::string& file_name) {
  std::size_t cut = file_name.find_last_of("/\\");
  if (cut != std::string::npos) return file_name.substr(cut + 1);
  if (file_name.size() >= 2 && file_name[1] == ':') return file_name.substr(2);
  return file_name;
}

bool is_own_piece(dos::Env& env, const std::string& file_name) {
  dos::PathParts p = dos::split_path(file_name);
  int k = p.ext.size() == 4 ? piece_number(std::string_view(p.ext).substr(1)) : 0;
  if (k == 0) return false;
  std::string piece = piece_name(p.drive + p.dir + p.name, k);
  // On a case-insensitive file system mammoth.005 is MAMMOTH.005 too, so
  // the names are compared as the file system resolves them.
  return piece == file_name || env.resolve(piece) == env.resolve(file_name);
}

}  // namespace chunker
