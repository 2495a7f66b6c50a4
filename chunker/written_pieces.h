// The pieces a split has created or written over in this run. A split that
// fails or is interrupted once it has begun to write takes exactly these
// away again: a set cut short, or one that mixes new pieces with an
// earlier split's, would merge into a file that looks whole and is not,
// while with piece 001 gone a merge refuses the set. Older pieces above
// them are no part of it: they may hold a user's edits.
#ifndef CHUNKER_WRITTEN_PIECES_H_
#define CHUNKER_WRITTEN_PIECES_H_

#include <mutex>
#include <string>
#include <vector>

#include "dos/env.h"

namespace chunker {

class WrittenPieces {
 public:
  // Called once the piece `name` is open for writing, before a byte of it
  // is written. A device or a pipe in a piece's place is written into, not
  // over, and is left where it was.
  void add(dos::Env& env, const std::string& name);

  // Removes every piece added, silently: the message that ends the run has
  // already been written, and a piece that cannot be removed has nothing
  // more to say.
  void remove_all(dos::Env& env);

 private:
  std::mutex mutex_;  // pieces may be opened on another thread than the removal
  std::vector<std::string> names_;
};

}  // namespace chunker

#endif  // CHUNKER_WRITTEN_PIECES_H_
