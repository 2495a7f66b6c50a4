#include <algorithm>
#include <exception>
#include <optional>
#include <thread>

#include "chunker/block_queue.h"
#include "chunker/chunker.h"
#include "dos/output_file.h"
#include "dos/path.h"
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
// filled, nullptr once the writing side has stopped. The copy ends early,
// at the step it has reached, once the user asks the run to stop.
//
// A block goes to the writer exactly where a program with one 1 MiB output
// buffer would write that buffer out, and the console lines said while it
// was filled are printed before it is written: a disk that fills up then
// stops the merge after the same lines as a merge that does one thing at a
// time.
struct Copied {
  bool read_failed = false;
  std::int64_t after_ctrl_z = 0;  // bytes of the piece past its Ctrl-Z
  std::int64_t lone_crs = 0;      // CRs of its text that no LF follows
};
Copied copy_text(dos::Env& env, dos::Reader& piece, BlockQueue& queue, Block** block) {
  Block* b = *block;
  // Each piece is a text of its own: a CR that ends one has no LF after
  // it, whatever the next piece begins with.
  dos::LoneCrs lone;
  for (;;) {
    if (env.interrupted()) return {};
    std::string_view raw = piece.peek(kSpan);
    if (raw.empty()) break;
    // Every LF of the step may become CR LF.
    std::size_t n = std::min({raw.size(), kSpan, (b->capacity - dos::kOvercopy) / 2});
    if (b->room() < 2 * n + dos::kOvercopy) {
      queue.send(b);
      if (!(*block = b = queue.take_free())) return {};
    }
    dos::TextCopy step = dos::copy_dos_text(raw.data(), n, b->end(), &lone);
    b->used += step.produced;
    piece.consume(step.consumed);
    if (step.ended) {
      // The Ctrl-Z itself is the usual DOS end of file; only what follows
      // it is text the target does not get.
      std::int64_t rest = piece.skip_rest() - 1;
      return {piece.failed(), rest, lone.total()};
    }
  }
  return {piece.failed(), 0, lone.total()};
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

// The last words of a merge the user stopped.
Outcome stopped(const Run& run) {
  run.console.out("\nMERGE operation interrupted\n");
  return Outcome::interrupted;
}

}  // namespace

Outcome merge_pieces(const Run& run, const std::string& target) {
  if (is_own_piece(run.env, target)) {
    run.console.out("ERROR: '" + target + "' has the name of one of its own pieces\n");
    return Outcome::failed;
  }
  // A name that can be no file's is refused before a piece is read: the
  // rename at the end could only fail.
  if (target.empty() || target.back() == '/' || target.back() == '\\' ||
      run.env.kind_of(target) == dos::FileKind::directory) {
    run.console.out("ERROR: could not open '" + target + "' for write\n");
    return Outcome::failed;
  }
  const std::string base = base_path(target);
  // The whole merge holds the lock of the pieces' directory, so that no
  // split of the same name changes the pieces while they are read.
  std::unique_ptr<dos::Lock> lock = run.env.lock_directory(dos::directory_part(base));
  if (!lock || run.env.interrupted()) return stopped(run);

  std::string name = piece_name(base, 1);
  // Piece 001 is opened before the target, so that a merge with nothing to
  // merge leaves an existing file of the target's name as it was. Pieces
  // are read raw: copy_text does the text-mode reading itself.
  std::unique_ptr<dos::Reader> piece = dos::open_reader(run.env, name, dos::Mode::binary);
  if (!piece) {
    run.console.out("ERROR: could not open '" + name + "'");
    return Outcome::failed;
  }
  // Pieces of another file that shares the pieces' name would replace an
  // existing file with that file's text.
  if (std::optional<std::string> recorded = run.env.source_record(name);
      recorded && !dos::equal_ignoring_case(*recorded, source_name(target)) &&
      run.env.exists(target)) {
    piece.reset();
    run.console.out("ERROR: '" + name + "' holds a piece of '" + *recorded + "', not of '" +
                    target + "'\n");
    return Outcome::failed;
  }
  if (std::optional<std::string> why = refusal(run.env, base)) {
    piece.reset();
    run.console.out(*why);
    return Outcome::failed;
  }
  // A target that is, through a link, one of the pieces would be emptied
  // before that piece is read.
  for (int k = 1; k <= kMaxPieces && run.env.exists(piece_name(base, k)); ++k) {
    if (run.env.same_file(piece_name(base, k), target)) {
      run.console.out("ERROR: '" + target + "' has the name of one of its own pieces\n");
      return Outcome::failed;
    }
  }
  // The text goes to a new file beside the target, which takes the
  // target's place only once it is complete: a merge that fails or is
  // stopped leaves an old target byte for byte as it was.
  dos::OutputFile replacement(run.env);
  Output out{replacement.open(target), target};
  if (!out.file) {
    run.console.out("ERROR: could not open '" + target + "' for write\n");
    return Outcome::failed;
  }
  BlockQueue queue(kBlockCount, std::max(run.block_bytes, kMinBlockBytes));
  // The writing side has a thread of its own; without one (none to be had,
  // or a build with TAVRO_CHUNKER_ONE_THREAD) the reading side carries out
  // each block when it needs the block back, with the same lines and bytes.
  BlockWriter in_place(run.env, run.console, queue, out, nullptr, nullptr);
  Written writing = Written::failed;
  std::exception_ptr thrown;  // by the writing thread, thrown here
  std::thread writer;
#ifndef TAVRO_CHUNKER_ONE_THREAD
  const bool threaded = run.env.start_thread(&writer, [&] {
    try {
      writing = write_blocks(run.env, run.console, queue, out, nullptr, nullptr);
    } catch (...) {
      thrown = std::current_exception();
      queue.stop();
    }
  });
#else
  const bool threaded = false;
#endif
  if (!threaded) queue.write_in_place(&in_place);
  std::string read_failed;
  std::string unopened;
  try {
    Block* b = queue.take_free();
    for (int k = 1; b && k <= kMaxPieces && !run.env.interrupted(); ++k) {
      if (k > 1) {
        name = piece_name(base, k);
        piece = dos::open_reader(run.env, name, dos::Mode::binary);
        if (!piece) {
          // No entry is the end of the set; an entry that has stopped
          // opening since the pieces were looked at is still a piece left
          // out.
          if (run.env.exists(name)) unopened = name;
          break;
        }
      }
      b->before += "reading " + name + "...\n";
      Copied copied = copy_text(run.env, *piece, queue, &b);
      piece.reset();
      if (!b || run.env.interrupted()) break;
      if (copied.read_failed) {
        read_failed = name;
        break;
      }
      if (copied.after_ctrl_z > 0) {
        b->before += "WARNING: " + std::to_string(copied.after_ctrl_z) +
                     " bytes after the Ctrl-Z that ends '" + name + "' are not in '" + target +
                     "'\n";
      }
      if (copied.lone_crs > 0) {
        b->before += "WARNING: " + std::to_string(copied.lone_crs) +
                     " CR bytes without a LF after them in '" + name + "' are not in '" + target +
                     "'\n";
      }
    }
    if (b) {
      // The writer closes the new file, and checks the close, only when
      // the whole text is in it; otherwise the file is dropped unread.
      b->closes = read_failed.empty() && unopened.empty() && !run.env.interrupted();
      b->last = true;
      queue.send(b);
    }
  } catch (...) {
    // The writer stops before what it writes goes.
    queue.abandon();
    if (writer.joinable()) writer.join();
    throw;
  }
  if (threaded) {
    writer.join();
    if (thrown) std::rethrow_exception(thrown);
  } else {
    while (in_place.step()) {
    }
    writing = in_place.written();
  }
  out.file.reset();
  if (writing == Written::interrupted || run.env.interrupted()) return stopped(run);
  if (writing == Written::failed) return Outcome::failed;
  if (!read_failed.empty()) {
    run.console.out("ERROR: could not read '" + read_failed + "'");
    return Outcome::failed;
  }
  if (!unopened.empty()) {
    run.console.out("ERROR: could not open '" + unopened + "'");
    return Outcome::failed;
  }
  // The rename is the merge's last write: one that fails is a failed close
  // of the target. A stop that comes during it takes effect after it.
  if (!replacement.commit()) {
    if (run.env.interrupted()) return stopped(run);
    run.console.out("ERROR: could not write to '" + target + "'");
    return Outcome::failed;
  }
  if (run.env.interrupted()) return stopped(run);
  run.console.out("\nMERGE operation successfully completed\n");
  return Outcome::done;
}

}  // namespace chunker
