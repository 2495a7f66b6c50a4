#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <optional>

#include "chunker/chunker.h"
#include "chunker/piece_pool.h"
#include "chunker/piece_scan.h"
#include "chunker/read_ahead.h"
#include "chunker/written_pieces.h"
#include "dos/output_file.h"
#include "dos/path.h"
#include "dos/stream.h"
#include "dos/text_scan.h"

namespace chunker {
namespace {

constexpr int kMaxCount = 32767;

// The size text as a decimal number: leading white space, one optional
// sign, digits, and nothing after them but white space. Counts outside 1 to
// 32767 are refused rather than wrapped to 16 bits as the DOS original did
// (65536 became 0, and a division by zero followed), and so is a text like
// "100k" or "1.5", which a user means as something other than its digits.
std::optional<int> parse_count(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    if (value <= kMaxCount) value = value * 10 + (text[i] - '0');
  }
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i != text.size()) return std::nullopt;
  if (!digits || negative || value < 1 || value > kMaxCount) return std::nullopt;
  return static_cast<int>(value);
}

// Writes the console message with the name in place of its %s.
void say(const Run& run, const std::string& before, const std::string& name, const char* after) {
  run.console.out(before + name + after);
}

// Every entry above the last piece written that an earlier split left
// behind, whether it opens or not: a merge would take a run of pieces after
// the new ones in, and refuses a set with a gap or an entry it cannot read.
// Each goes as C's remove() takes it (a file, a link itself, an empty
// directory); one that will not go ends the removals there, since the set
// left is not the split's alone. Its name then, after its "removing" line.
std::optional<std::string> remove_stale_pieces(const Run& run, const std::string& base, int last) {
  for (const PieceEntry& e : piece_entries(run.env, base, last + 1, false)) {
    std::string name = piece_name(base, e.number);
    say(run, "removing ", name, "...\n");
    if (!run.env.remove_entry(name)) return name;
  }
  return std::nullopt;
}

// How far ahead of the scan the input is read, and by how many threads.
constexpr int kReadAheadSteps = 6;
constexpr int kReadAheadThreads = 2;

// What the scan found beside the pieces it handed to the pool.
struct Scanned {
  bool stopped = false;      // the pool took no more pieces
  bool left_over = false;    // text remained after piece 999
  bool read_failed = false;  // the text ended at a read error
  std::int64_t after_ctrl_z = 0;
  std::int64_t lone_crs = 0;  // CRs of the text that no LF follows
};

// Reads the input from the start to where its text ends, and hands each
// piece to the pool as soon as its end is found; or, in one pass, hands
// the pool the text of each piece as it is read and tells it where each
// ends. The text ends at the end of the file, at a read error, or at a
// Ctrl-Z; what follows a Ctrl-Z is read only to be counted.
Scanned scan_pieces(dos::File& in, std::int64_t piece_size, std::size_t step, PiecePool& pool,
                    bool one_pass, dos::Env& env, const std::function<bool()>& interrupted) {
  Scanned s;
  // In one pass the reads are the reader's own: the pass needs each step
  // only once it has written the one before, and a hand-over from another
  // thread costs more than it saves where the cores are few.
  ReadAhead ahead(in, step, one_pass ? 1 : kReadAheadSteps, one_pass ? 0 : kReadAheadThreads, &env);
  PieceScan scan(piece_size);
  // A piece ends in the pool's hands: it is added, or in one pass ended.
  auto end_piece = [&](std::int64_t from, std::int64_t to) {
    return one_pass ? pool.end_piece() : pool.add(from, to);
  };
  std::int64_t pos = 0;    // the input offset of the step in view
  std::int64_t start = 0;  // where piece k begins
  int k = 1;
  std::int64_t text_end = -1;
  std::string_view view;
  while (text_end < 0) {
    if (interrupted()) {
      s.stopped = true;
      return s;
    }
    view = ahead.next();
    if (view.empty()) {
      s.read_failed = ahead.failed();
      text_end = pos;
      break;
    }
    for (std::size_t i = 0; i < view.size();) {
      PieceScan::Found f;
      if (one_pass && k <= kMaxPieces) {
        std::size_t produced = 0;
        f = scan.scan_copy(view.data() + i, view.size() - i, pool.text_space(), &produced);
        if (f.at > 0 && !pool.append_text(produced)) {
          s.stopped = true;
          return s;
        }
      } else {
        f = scan.scan(view.data() + i, view.size() - i);
      }
      i += f.at;
      if (f.ctrl_z) {
        text_end = pos + static_cast<std::int64_t>(i);
        break;
      }
      if (k > kMaxPieces) {
        // The count after piece 999 tells whether any text is left.
        if (f.full || scan.count() > 0) {
          s.left_over = true;
          return s;
        }
        continue;
      }
      if (!f.full) continue;
      const std::int64_t end = pos + static_cast<std::int64_t>(i);
      if (!end_piece(start, end)) {
        s.stopped = true;
        return s;
      }
      start = end;
      ++k;
    }
    if (text_end < 0) pos += static_cast<std::int64_t>(view.size());
  }
  s.lone_crs = scan.lone_crs();
  if (k > kMaxPieces) {
    s.left_over = scan.count() > 0;
  } else {
    const bool filled = scan.end_fills();
    s.stopped = !end_piece(start, text_end);
    // A piece that the last chunk filled is followed by one more, empty.
    if (filled && k < kMaxPieces && !s.stopped) s.stopped = !end_piece(text_end, text_end);
  }
  if (!view.empty() && !s.stopped) {
    // A Ctrl-Z ended the text. It is the usual DOS end of file; only what
    // follows it is text the pieces do not get, and it is counted.
    s.after_ctrl_z = pos + static_cast<std::int64_t>(view.size()) - text_end - 1;
    while (!(view = ahead.next()).empty()) s.after_ctrl_z += static_cast<std::int64_t>(view.size());
    s.read_failed = ahead.failed();
  }
  return s;
}

// True when at least half the pieces the split will make are there from
// an earlier split.
bool mostly_old(dos::Env& env, const std::string& base, std::int64_t file_size,
                std::int64_t piece_size) {
  const std::int64_t expected = file_size / piece_size + 1;
  const auto old = static_cast<std::int64_t>(piece_entries(env, base, 1, false).size());
  return 2 * old >= expected;
}

// The last words of a split the user stopped.
Outcome stopped(const Run& run) {
  run.console.out("\nSPLIT operation interrupted\n");
  return Outcome::interrupted;
}

// The split; `written` holds the pieces it has opened, for the caller to
// take away if it throws.
Outcome split_into(const Run& run, const std::string& file_name, const std::string& size_text,
                   WrittenPieces& written) {
  std::optional<int> count = parse_count(size_text);
  if (!count) {
    say(run, "ERROR: invalid split size '", size_text, "'\n");
    return Outcome::failed;
  }
  if (is_own_piece(run.env, file_name)) {
    say(run, "ERROR: '", file_name, "' has the name of one of its own pieces\n");
    return Outcome::failed;
  }
  const std::int64_t piece_size = std::int64_t{*count} * 1000;
  const std::string base = base_path(file_name);

  // The whole split holds the lock of the pieces' directory: a second
  // split or a merge of the same name waits, silently, and then runs as if
  // it had been started after this one.
  std::unique_ptr<dos::Lock> lock = run.env.lock_directory(dos::directory_part(base));
  if (!lock || run.env.interrupted()) return stopped(run);

  std::unique_ptr<dos::File> in = run.env.open_read(file_name);
  if (!in) {
    say(run, "ERROR: could not open '", file_name, "' for read\n");
    return Outcome::failed;
  }
  std::optional<std::int64_t> file_size = run.env.file_size(file_name);
  if (!file_size) {
    say(run, "ERROR: could not get info for '", file_name, "'\n");
    return Outcome::failed;
  }
  if (*file_size <= piece_size) {
    run.console.out("ERROR: file is smaller than requested split size\n");
    return Outcome::failed;
  }
  if (*file_size / piece_size > 980) {
    run.console.out("ERROR: too many split files would result\n");
    return Outcome::failed;
  }
  // Pieces of another file that shares the pieces' name (REPORT2026.TXT
  // and REPORT2027.TXT both make REPORT20.001) are not written over: a
  // merge of that file would then build it from this one's text.
  const std::string first = piece_name(base, 1);
  const std::string source = source_name(file_name);
  if (std::optional<std::string> recorded = run.env.source_record(first);
      recorded && !dos::equal_ignoring_case(*recorded, source)) {
    run.console.out("ERROR: '" + first + "' holds a piece of '" + *recorded + "'\n");
    return Outcome::failed;
  }

  const std::size_t block = std::max(run.block_bytes, kMinBlockBytes);
  // One thread writes the pieces in the same pass as the scan, behind it;
  // more write several pieces at once, each reading its own stretch of the
  // input again, which pays only when there are cores enough for both.
  // An old piece is written over only once every piece before it is
  // complete, so over the set of an earlier split the threads would take
  // their pieces one after another and still read the input twice.
  const bool one_pass = run.threads <= 1 || mostly_old(run.env, base, *file_size, piece_size);
  // Through a link the input can be piece 001 itself, which is not to go.
  if (run.env.same_file(first, file_name)) {
    say(run, "ERROR: '", file_name, "' has the name of one of its own pieces\n");
    return Outcome::failed;
  }
  // The old piece 001 leaves its place before anything is written, and
  // the new one takes it last: a split stopped at any moment, by a kill
  // too, leaves the old set untouched or none that a merge would take. An
  // old piece 001 that is a file of its own goes to the temporary name and
  // is written over there, as the other old pieces are in theirs, which
  // spares freeing its blocks and taking new ones; a link goes as a link,
  // and a device in its place is written into, as it cannot be replaced.
  dos::OutputFile first_piece(run.env);
  std::unique_ptr<dos::File> first_file;
  const dos::FileKind first_kind = run.env.kind_of(first);
  if (run.env.exists(first) && first_kind != dos::FileKind::other) {
    const bool reused = first_kind == dos::FileKind::regular &&
                        run.env.link_target(first) == run.env.resolve(first);
    const bool gone = run.env.may_write(first) &&
                      (reused ? (first_file = first_piece.open_reusing(first)) != nullptr
                              : run.env.remove_file(first));
    if (!gone) {
      say(run, "ERROR: could not open '", first, "' for write\n");
      return Outcome::failed;
    }
  }
  // A step of the pool is a quarter of a block, so that the scan's reads
  // stay in the cache while it looks at them and four threads' text stays
  // within a few MiB; the one pass takes whole blocks.
  const std::size_t step = one_pass ? block : block / 4;
  PiecePool pool(run, *in, file_name, base, source, first_piece, std::move(first_file), written,
                 one_pass ? 0 : run.threads, step);
  const Scanned scanned = scan_pieces(*in, piece_size, step, pool, pool.one_pass(), run.env,
                                      [&] { return run.env.interrupted(); });
  // A split that fails or is stopped once it has begun to write leaves
  // none of its pieces, after the message that says why.
  auto fail = [&] {
    first_piece.abandon();
    written.remove_all(run.env);
    return Outcome::failed;
  };
  auto interrupted = [&] {
    first_piece.abandon();
    written.remove_all(run.env);
    return stopped(run);
  };
  const bool whole = pool.finish();
  if (run.env.interrupted()) return interrupted();
  if (!whole) return fail();
  if (scanned.left_over) {
    // The size check cannot rule this out when lines end in LF alone or
    // run past the chunk length; the rest of the input would be lost.
    run.console.out("ERROR: too many split files would result\n");
    return fail();
  }
  const bool read = !scanned.read_failed && in->close();
  if (run.env.interrupted()) return interrupted();
  if (!read) {
    say(run, "ERROR: could not read '", file_name, "'");
    return fail();
  }
  // A Ctrl-Z ends a DOS text; whatever follows it is not in the pieces,
  // and the user is told so once the split has succeeded.
  if (scanned.after_ctrl_z > 0) {
    say(run,
        "WARNING: " + std::to_string(scanned.after_ctrl_z) + " bytes after the Ctrl-Z that ends '",
        file_name, "' are not in the pieces\n");
  }
  // So does a CR alone, and with it the line end of a text whose lines
  // end so.
  if (scanned.lone_crs > 0) {
    say(run,
        "WARNING: " + std::to_string(scanned.lone_crs) + " CR bytes without a LF after them in '",
        file_name, "' are not in the pieces\n");
  }
  const std::optional<std::string> stuck = remove_stale_pieces(run, base, pool.pieces());
  if (run.env.interrupted()) return interrupted();
  // The rename of piece 001 is the split's commit point: the new pieces
  // are whole, and stay also when a stale entry would not go, since that
  // entry makes a merge refuse the set. A stop that comes during the
  // rename takes effect after it.
  if (!first_piece.commit()) {
    if (run.env.interrupted()) return interrupted();
    say(run, "ERROR: could not write to '", first, "'");
    return fail();
  }
  if (stuck) {
    say(run, "ERROR: could not remove '", *stuck, "'\n");
    return Outcome::failed;
  }
  if (run.env.interrupted()) return stopped(run);
  run.console.out("\nSPLIT operation successfully completed\n");
  return Outcome::done;
}

}  // namespace

Outcome split_file(const Run& run, const std::string& file_name, const std::string& size_text) {
  WrittenPieces written;
  try {
    return split_into(run, file_name, size_text, written);
  } catch (...) {
    // Memory ran out: the program ends with its message, and a set cut
    // short is no set.
    written.remove_all(run.env);
    throw;
  }
}

}  // namespace chunker
