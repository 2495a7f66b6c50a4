#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>

#include "chunker/block_queue.h"
#include "chunker/chunker.h"
#include "chunker/written_pieces.h"
#include "dos/output_file.h"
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
// directory); one that will not go ends the split there, since the set it
// leaves is not the split's alone. False then.
bool remove_stale_pieces(const Run& run, const std::string& base, int last) {
  for (const PieceEntry& e : piece_entries(run.env, base, last + 1, false)) {
    std::string name = piece_name(base, e.number);
    say(run, "removing ", name, "...\n");
    if (!run.env.remove_entry(name)) {
      say(run, "ERROR: could not remove '", name, "'\n");
      return false;
    }
  }
  return true;
}

// How much text one step of a piece's copy looks at.
constexpr std::size_t kSpan = 256 * 1024;

struct Step {
  std::size_t consumed = 0;  // input bytes taken, whole chunks only
  std::size_t produced = 0;  // bytes written out
  std::int64_t counted = 0;  // what the chunks add to the running count
  bool full = false;         // the piece reached its size
};

// Copies the whole chunks of src[0, n) into dst, stopping after the chunk
// that brings the count to `budget`. A chunk is what a line read of
// kChunkMax characters returns: a line with its newline, or the next
// kChunkMax characters of a longer one. Each chunk is counted at its length
// plus one, and each newline goes out as CR LF. A shorter piece of a line at
// the end of src is a chunk only when `last` says the input ends there;
// otherwise it waits for more text. dst needs room for 2 * n bytes.
Step copy_chunks(const char* src, std::size_t n, bool last, std::int64_t budget, char* dst) {
  // Plain locals rather than fields of the result: the stores through dst
  // may alias anything, and would otherwise force them out of registers.
  std::size_t start = 0;
  std::int64_t counted = 0;
  bool full = false;
  char* out = dst;
  for (std::size_t i = 0; i < n && !full; i += 64) {
    std::uint64_t lf =
        n - i >= 64 ? dos::byte_mask64(src + i, '\n') : dos::byte_mask(src + i, n - i, '\n');
    while (lf && !full) {
      std::size_t q = i + static_cast<std::size_t>(std::countr_zero(lf));
      lf &= lf - 1;
      while (q - start >= kChunkMax && !full) {  // a long line, cut into reads
        std::memcpy(out, src + start, kChunkMax);
        out += kChunkMax;
        start += kChunkMax;
        counted += kChunkMax + 1;
        full = counted >= budget;
      }
      if (full) break;
      std::size_t len = q - start;
      dos::copy_line(out, src + start, len);
      out[len] = '\r';
      out[len + 1] = '\n';
      out += len + 2;
      start = q + 1;
      counted += static_cast<std::int64_t>(len) + 2;
      full = counted >= budget;
    }
  }
  while (!full && n - start >= kChunkMax) {
    std::memcpy(out, src + start, kChunkMax);
    out += kChunkMax;
    start += kChunkMax;
    counted += kChunkMax + 1;
    full = counted >= budget;
  }
  if (!full && last && start < n) {
    std::memcpy(out, src + start, n - start);
    out += n - start;
    counted += static_cast<std::int64_t>(n - start) + 1;
    start = n;
    full = counted >= budget;
  }
  Step s;
  s.consumed = start;
  s.produced = static_cast<std::size_t>(out - dst);
  s.counted = counted;
  s.full = full;
  return s;
}

// What the writing side needs to create a piece.
struct Pieces {
  const Run& run;
  const std::string& file_name;
  const std::string& base;
  WrittenPieces& written;
};

// Creates the piece a block names, over an old piece of that name if there
// is one: writing over it and cutting it at the end spares the file system
// freeing all its blocks first. Runs on the writing side, so that each
// piece is created only once the pieces before it are written, as in a
// split that does one thing at a time.
bool open_piece(void* context, const std::string& name, Output& out) {
  const Pieces& p = *static_cast<const Pieces*>(context);
  // Through a link the input can be one of its own pieces, or a piece a
  // link to the input; creating that piece would empty the input.
  if (p.run.env.same_file(name, p.file_name)) {
    say(p.run, "ERROR: '", p.file_name, "' has the name of one of its own pieces\n");
    return false;
  }
  out.name = name;
  out.file = p.run.env.open_overwrite(name);
  if (!out.file) {
    say(p.run, "ERROR: could not open '", name, "' for write\n");
    return false;
  }
  p.written.add(p.run.env, name);
  say(p.run, "creating ", name, "...\n");
  return true;
}

struct Cut {
  int pieces = 0;          // the number of the last piece
  bool left_over = false;  // input remained after piece 999
};

// The reading side of a split: cuts the text into pieces and hands their
// bytes over in blocks, each block of one piece. Ends when the input does,
// after piece 999, when the writing side has stopped, or when the user asks
// the run to stop; the writing side then sees the flag at the block sent
// last and writes nothing more.
Cut cut_pieces(dos::Env& env, dos::Reader& in, std::int64_t piece_size, const std::string& base,
               BlockQueue& queue) {
  Cut cut;
  for (int k = 1;; ++k) {
    Block* b = queue.take_free();
    if (!b) return cut;
    b->opens = piece_name(base, k);
    cut.pieces = k;
    // The running count takes each chunk at its length plus one: exactly
    // the bytes a line takes once its newline is written as CR LF.
    std::int64_t running = 0;
    bool more = true;
    for (;;) {
      if (env.interrupted()) {
        b->last = true;
        queue.send(b);
        return cut;
      }
      std::string_view text = in.peek(kChunkMax + 1);
      if (text.empty()) {
        more = false;
        break;
      }
      // Room for at least one whole chunk, every LF of it doubled.
      if (b->room() < 2 * (kChunkMax + 1)) {
        queue.send(b);
        if (!(b = queue.take_free())) return cut;
      }
      std::size_t n = std::min({text.size(), kSpan, b->room() / 2});
      bool last = n == text.size() && in.exhausted();
      Step step = copy_chunks(text.data(), n, last, piece_size - running, b->end());
      b->used += step.produced;
      in.consume(step.consumed);
      running += step.counted;
      if (step.full) break;
    }
    b->closes = true;
    if (more && k == kMaxPieces) {
      cut.left_over = !in.peek(1).empty();
      more = false;
    }
    b->last = !more;
    queue.send(b);
    if (!more) return cut;
  }
}

// The last words of a split the user stopped.
Outcome stopped(const Run& run) {
  run.console.out("\nSPLIT operation interrupted\n");
  return Outcome::interrupted;
}

}  // namespace

Outcome split_file(const Run& run, const std::string& file_name, const std::string& size_text) {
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

  std::unique_ptr<dos::Reader> in = dos::open_reader(run.env, file_name, dos::Mode::text);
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

  WrittenPieces written;
  Pieces pieces{run, file_name, base, written};
  BlockQueue queue(kBlockCount, std::max(run.block_bytes, kMinBlockBytes));
  Output out;
  Written writing = Written::failed;
#ifdef TAVRO_CHUNKER_ONE_THREAD
  const Cut cut = cut_pieces(run.env, *in, piece_size, base, queue);
  writing = write_blocks(run.env, run.console, queue, out, open_piece, &pieces);
#else
  std::thread writer(
      [&] { writing = write_blocks(run.env, run.console, queue, out, open_piece, &pieces); });
  const Cut cut = cut_pieces(run.env, *in, piece_size, base, queue);
  writer.join();
#endif
  out.file.reset();
  // A split that fails or is stopped once it has begun to write leaves
  // none of its pieces, after the message that says why.
  auto fail = [&] {
    written.remove_all(run.env);
    return Outcome::failed;
  };
  auto interrupted = [&] {
    written.remove_all(run.env);
    return stopped(run);
  };
  if (writing == Written::interrupted || run.env.interrupted()) return interrupted();
  if (writing == Written::failed) return fail();
  if (cut.left_over) {
    // The size check cannot rule this out when lines end in LF alone or
    // run past the chunk length; the rest of the input would be lost.
    run.console.out("ERROR: too many split files would result\n");
    return fail();
  }
  // A Ctrl-Z ends a DOS text; whatever follows it is not in the pieces,
  // and the user is told so once the split has succeeded.
  const std::int64_t after_ctrl_z = in->bytes_after_ctrl_z();
  const bool read = !in->failed() && in->close();
  if (run.env.interrupted()) return interrupted();
  if (!read) {
    say(run, "ERROR: could not read '", file_name, "'");
    return fail();
  }
  if (after_ctrl_z > 0) {
    say(run, "WARNING: " + std::to_string(after_ctrl_z) + " bytes after the Ctrl-Z that ends '",
        file_name, "' are not in the pieces\n");
  }
  // The new pieces are whole now, and stay if a stale entry will not go:
  // that entry makes a merge refuse the set. Until the success message a
  // stop still takes them away.
  if (!remove_stale_pieces(run, base, cut.pieces)) return Outcome::failed;
  if (run.env.interrupted()) return interrupted();
  run.console.out("\nSPLIT operation successfully completed\n");
  return Outcome::done;
}

}  // namespace chunker
