#include <algorithm>
#include <optional>
#include <thread>

#include "chunker/block_queue.h"
#include "chunker/chunker.h"
#include "chunker/read_ahead.h"
#include "dos/stream.h"
#include "dos/text_scan.h"

namespace chunker {
namespace {

// How much of a piece one step of the copy takes at most.
constexpr std::size_t kSpan = 256 * 1024;

// Copies one piece's text into blocks for the target as a DOS text read
// and write of it chunk by chunk would: CRs dropped, each LF as CR LF, the
// piece's text ending at a Ctrl-Z. Nothing comes between two pieces, so a
// line that a split cut in two comes out whole. *block is the block being
// filled, nullptr once the writing side has stopped.
//
// A block goes to the writer exactly where a program with one 1 MiB output
// buffer would write that buffer out, and the console lines said while it
// was filled are printed before it is written: a disk that fills up then
// stops the merge after the same lines as a merge that does one thing at a
// time.
struct Copied {
  bool read_failed = false;
  std::int64_t after_ctrl_z = 0;  // bytes of the piece past its Ctrl-Z
};
Copied copy_text(ReadAhead& piece, BlockQueue& queue, Block** block) {
  Block* b = *block;
  for (std::string_view raw; !(raw = piece.next()).empty();) {
    while (!raw.empty()) {
      // Every LF of the step may become CR LF.
      std::size_t n = std::min({raw.size(), kSpan, (b->capacity - dos::kOvercopy) / 2});
      if (b->room() < 2 * n + dos::kOvercopy) {
        queue.send(b);
        if (!(*block = b = queue.take_free())) return {};
      }
      dos::TextCopy step = dos::copy_dos_text(raw.data(), n, b->end());
      b->used += step.produced;
      raw.remove_prefix(step.consumed);
      if (step.ended) {
        // The Ctrl-Z itself is the usual DOS end of file; only what follows
        // it is text the target does not get.
        auto rest = static_cast<std::int64_t>(raw.size()) - 1;
        while (!(raw = piece.next()).empty()) rest += static_cast<std::int64_t>(raw.size());
        return {piece.failed(), rest};
      }
    }
  }
  return {piece.failed()};
}

// A piece open for reading, read ahead by a thread of its own from the
// moment it is opened: the merge opens the next piece as it begins to copy
// one, so that the next is already coming in while this one is written.
struct OpenPiece {
  std::string name;
  std::unique_ptr<dos::File> file;
  std::unique_ptr<ReadAhead> ahead;
};
OpenPiece open_piece(dos::Env& env, const std::string& name) {
  OpenPiece p{name, env.open_read(name), nullptr};
  if (p.file) p.ahead = std::make_unique<ReadAhead>(*p.file, kSpan, 4, 1);
  return p;
}

// Why the pieces from 002 on cannot be merged as they are: the lowest
// number that has no entry while a higher one has (a merge would stop there
// and lose the pieces after it), or whose entry cannot be opened (a merge
// would leave out a piece that is there). Nothing when they run without a
// gap and every one of them opens.
std::optional<std::string> refusal(dos::Env& env, const std::string& base) {
  int expected = 2;
  for (const PieceEntry& e : piece_entries(env, base, 2, true)) {
    if (e.number != expected) {
      return "ERROR: '" + piece_name(base, expected) + "' is missing, but '" +
             piece_name(base, e.number) + "' exists\n";
    }
    if (!e.readable) return "ERROR: could not open '" + piece_name(base, e.number) + "'";
    ++expected;
  }
  return std::nullopt;
}

}  // namespace

bool merge_pieces(const Run& run, const std::string& target) {
  if (is_own_piece(run.env, target)) {
    run.console.out("ERROR: '" + target + "' has the name of one of its own pieces\n");
    return false;
  }
  const std::string base = base_path(target);
  // Piece 001 is opened before the target, so that a merge with nothing to
  // merge leaves an existing file of the target's name as it was. Pieces
  // are read raw: copy_text does the text-mode reading itself.
  OpenPiece piece = open_piece(run.env, piece_name(base, 1));
  if (!piece.file) {
    run.console.out("ERROR: could not open '" + piece.name + "'");
    return false;
  }
  if (std::optional<std::string> why = refusal(run.env, base)) {
    piece = OpenPiece();
    run.console.out(*why);
    return false;
  }
  // A target that is, through a link, one of the pieces would be emptied
  // before that piece is read.
  for (int k = 1; k <= kMaxPieces && run.env.exists(piece_name(base, k)); ++k) {
    if (run.env.same_file(piece_name(base, k), target)) {
      run.console.out("ERROR: '" + target + "' has the name of one of its own pieces\n");
      return false;
    }
  }
  // Written over rather than emptied first, and cut to length at the end:
  // an old target of the same size costs nothing to free.
  Output out{run.env.open_overwrite(target), target};
  if (!out.file) {
    run.console.out("ERROR: could not open '" + target + "' for write\n");
    return false;
  }
  BlockQueue queue(kBlockCount, std::max(run.block_bytes, kMinBlockBytes));
  bool written = false;
  std::thread writer([&] { written = write_blocks(run.console, queue, out, nullptr, nullptr); });
  std::string read_failed;
  std::string unopened;
  OpenPiece next;
  Block* b = queue.take_free();
  for (int k = 1; b && k <= kMaxPieces; ++k) {
    if (k > 1) {
      piece = std::move(next);
      if (!piece.file) {
        // No entry is the end of the set; an entry that has stopped opening
        // since the pieces were looked at is still a piece left out.
        if (run.env.exists(piece.name)) unopened = piece.name;
        break;
      }
    }
    if (k < kMaxPieces) next = open_piece(run.env, piece_name(base, k + 1));
    const std::string name = piece.name;
    b->before += "reading " + name + "...\n";
    Copied copied = copy_text(*piece.ahead, queue, &b);
    piece = OpenPiece();
    if (!b) break;
    if (copied.read_failed) {
      read_failed = name;
      break;
    }
    if (copied.after_ctrl_z > 0) {
      b->before += "WARNING: " + std::to_string(copied.after_ctrl_z) +
                   " bytes after the Ctrl-Z that ends '" + name + "' are not in '" + target + "'\n";
    }
  }
  if (b) {
    // After a read error the target keeps what was read, and the error
    // names the piece rather than the target.
    b->closes = read_failed.empty() && unopened.empty();
    b->last = true;
    queue.send(b);
  }
  writer.join();
  out.file.reset();
  if (!written) return false;
  if (!read_failed.empty()) {
    run.console.out("ERROR: could not read '" + read_failed + "'");
    return false;
  }
  if (!unopened.empty()) {
    run.console.out("ERROR: could not open '" + unopened + "'");
    return false;
  }
  run.console.out("\nMERGE operation successfully completed\n");
  return true;
}

}  // namespace chunker
