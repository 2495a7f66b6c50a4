/*
 * Collects names of regular files under a mutex; remove_all() deletes them and empties the list,
 * so a second call finds nothing.
 */
#include "chunker/written_pieces.h"

namespace chunker {

void WrittenPieces::add(dos::Env& env, const std::string& name) {
  if (env.kind_of(name) != dos::FileKind::regular) return;
  std::lock_guard<std::mutex> lock(mutex_);
  names_.push_back(name);
}

void WrittenPieces::remove_all(dos::Env& env) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& name : names_) env.remove_file(name);
  names_.clear();
}

}  // namespace chunker
