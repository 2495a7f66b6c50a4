#include <vector>

#include "chunker/chunker.h"
#include "dos/stream.h"

namespace chunker {
namespace {

constexpr std::size_t kCopyBlock = 256 * 1024;

// Copies one piece's text into the target. The text moves in large blocks:
// reading drops the CRs and writing puts one before every LF, which is the
// same text a chunk-by-chunk copy gives, and a line that a split cut in two
// comes out whole because nothing is added between the pieces.
enum class Copy { ok, read_failed, write_failed };
Copy copy_text(dos::Reader& piece, dos::Writer& target, std::vector<char>& buf) {
  for (;;) {
    std::size_t got = piece.read(buf.data(), buf.size());
    if (got > 0 && !target.write(std::string_view(buf.data(), got))) return Copy::write_failed;
    if (got < buf.size()) return piece.failed() ? Copy::read_failed : Copy::ok;
  }
}

}  // namespace

void merge_pieces(const Run& run, const std::string& target) {
  if (is_own_piece(run.env, target)) {
    run.console.out("ERROR: '" + target + "' has the name of one of its own pieces\n");
    return;
  }
  const std::string base = base_path(target);
  std::string name = piece_name(base, 1);
  // Piece 001 is opened before the target, so that a merge with nothing to
  // merge leaves an existing file of the target's name as it was.
  std::unique_ptr<dos::Reader> piece = dos::open_reader(run.env, name, dos::Mode::text);
  if (!piece) {
    run.console.out("ERROR: could not open '" + name + "'");
    return;
  }
  std::unique_ptr<dos::Writer> out = dos::open_writer(run.env, target, dos::Mode::text);
  if (!out) {
    run.console.out("ERROR: could not open '" + target + "' for write\n");
    return;
  }
  std::vector<char> buf(kCopyBlock);
  for (int k = 1; k <= kMaxPieces; ++k) {
    if (k > 1) {
      name = piece_name(base, k);
      piece = dos::open_reader(run.env, name, dos::Mode::text);
      if (!piece) break;
    }
    run.console.out("reading " + name + "...\n");
    switch (copy_text(*piece, *out, buf)) {
      case Copy::ok:
        break;
      case Copy::read_failed:
        run.console.out("ERROR: could not read '" + name + "'");
        return;
      case Copy::write_failed:
        piece.reset();
        run.console.out("ERROR: could not write to '" + target + "'");
        return;
    }
    piece.reset();
  }
  if (!out->close()) {
    run.console.out("ERROR: could not write to '" + target + "'");
    return;
  }
  run.console.out("\nMERGE operation successfully completed\n");
}

}  // namespace chunker
