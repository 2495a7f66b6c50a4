#include <algorithm>

#include "chunker/block_queue.h"
#include "chunker/chunker.h"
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
Copied copy_text(dos::Reader& piece, BlockQueue& queue, Block** block) {
  Block* b = *block;
  for (;;) {
    std::string_view raw = piece.peek(kSpan);
    if (raw.empty()) break;
    // Every LF of the step may become CR LF.
    std::size_t n = std::min({raw.size(), kSpan, (b->capacity - dos::kOvercopy) / 2});
    if (b->room() < 2 * n + dos::kOvercopy) {
      queue.send(b);
      if (!(*block = b = queue.take_free())) return {};
    }
    dos::TextCopy step = dos::copy_dos_text(raw.data(), n, b->end());
    b->used += step.produced;
    piece.consume(step.consumed);
    if (step.ended) {
      // The Ctrl-Z itself is the usual DOS end of file; only what follows
      // it is text the target does not get.
      std::int64_t rest = piece.skip_rest() - 1;
      return {piece.failed(), rest};
    }
  }
  return {piece.failed()};
}

// The lowest piece number from 2 on that cannot be opened while a higher
// one can, and that higher one: a merge would stop at the gap and lose the
// pieces after it. Zeros when the pieces run without a gap.
struct Gap {
  int missing = 0, found = 0;
};
Gap find_gap(dos::Env& env, const std::string& base) {
  int expected = 2;
  for (int k : pieces_from(env, base, 2)) {
    if (k != expected) return {expected, k};
    ++expected;
  }
  return {};
}

}  // namespace

bool merge_pieces(const Run& run, const std::string& target) {
  if (is_own_piece(run.env, target)) {
    run.console.out("ERROR: '" + target + "' has the name of one of its own pieces\n");
    return false;
  }
  const std::string base = base_path(target);
  std::string name = piece_name(base, 1);
  // Piece 001 is opened before the target, so that a merge with nothing to
  // merge leaves an existing file of the target's name as it was. Pieces
  // are read raw: copy_text does the text-mode reading itself.
  std::unique_ptr<dos::Reader> piece = dos::open_reader(run.env, name, dos::Mode::binary);
  if (!piece) {
    run.console.out("ERROR: could not open '" + name + "'");
    return false;
  }
  if (Gap gap = find_gap(run.env, base); gap.missing != 0) {
    piece.reset();
    run.console.out("ERROR: '" + piece_name(base, gap.missing) + "' is missing, but '" +
                    piece_name(base, gap.found) + "' exists\n");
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
  Writer writer(run.console, queue, out, nullptr, nullptr);
  std::string read_failed;
  Block* b = queue.take_free();
  for (int k = 1; b && k <= kMaxPieces; ++k) {
    if (k > 1) {
      name = piece_name(base, k);
      piece = dos::open_reader(run.env, name, dos::Mode::binary);
      if (!piece) break;
    }
    b->before += "reading " + name + "...\n";
    Copied copied = copy_text(*piece, queue, &b);
    piece.reset();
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
    b->closes = read_failed.empty();
    b->last = true;
    queue.send(b);
  }
  const bool written = writer.join();
  out.file.reset();
  if (!written) return false;
  if (!read_failed.empty()) {
    run.console.out("ERROR: could not read '" + read_failed + "'");
    return false;
  }
  run.console.out("\nMERGE operation successfully completed\n");
  return true;
}

}  // namespace chunker
