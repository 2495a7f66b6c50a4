// CHUNKER's split and merge over random text, random piece sizes and random
// sets of pieces, on the in-memory file system (the programs reach files
// only through dos::Env, so MemEnv runs exactly the code that a disk does).
//
// The first byte chooses what is tried:
//   bit 7 set: merge of arbitrary pieces. The rest is cut at each 0xFF byte
//              into piece 001, 002, ... up to 999; a part that is 0xFE alone
//              stands for a missing piece. Bit 0: a target already exists.
//              Bit 1: the directory can be listed.
//   bit 7 clear: split, then merge back. Bits 0-1 choose the size count
//              (1, 2, 3 or 64 thousand bytes), bit 2 types the file name in
//              small letters, bit 3 reads the rest as repeated patterns
//              (texts of up to 16 KiB, or 1.5 MiB for a count of 1 with
//              seven stale pieces: half a million bare LFs, each counted
//              twice, fill the 999 pieces and overflow them), bits 4-6 are
//              the number of stale pieces that an earlier split left behind
//              (at 1, 2, 4, ... 64: a split removes every one above its
//              last piece, across the gaps).
//
// The fuzz build gives the streams 4 KiB blocks, so that even the largest
// splits run in a few milliseconds.
//
// The split is checked against its definition: the input as a text read
// gives it (CRs dropped, ended at the first Ctrl-Z) is cut into the chunks
// that a line read of 1022 characters returns, each counted at its length
// plus one, and a piece closes at the first chunk that brings its count to
// the requested size. Every piece must hold exactly its chunks, with CR LF
// line ends; the merge of the pieces must give the input's DOS text form.
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "chunker/chunker.h"
#include "dos/console.h"
#include "dos/mem_env.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz::dos_form;
using fuzz::show;

// Runs the program with its smallest blocks, which cross a block end every
// few thousand bytes. The status must be 0 after a success message, 1 after
// a refusal.
std::string run(dos::MemEnv& env, const std::vector<std::string>& args, int want_status,
                int threads) {
  dos::StringConsole console;
  chunker::Run r{env, console, chunker::kMinBlockBytes};
  r.threads = threads;
  int status = chunker::run_chunker(r, args);
  FUZZ_CHECK(status == want_status,
             "exit status " + std::to_string(status) + " after\n" + show(console.out_text(), 2000));
  FUZZ_CHECK(console.err_text().empty(), "standard error: " + show(console.err_text()));
  return console.out_text();
}

// One input in sixteen splits with three threads writing pieces side by
// side, the others in one pass: the pieces and lines must be the same, and
// the one pass, without thread switches, lets far more inputs be tried.
int split_threads(std::size_t size) { return size % 16 == 0 ? 3 : 1; }

// How many threads the run may start (-1: all it asks for). The hand-overs
// between threads, at every few thousand bytes of the fuzz build's small
// blocks, cost the sanitizers far more than the rest of a run, so most runs
// have no thread to be had, as under a process limit: the one pass writes
// in place, the merge writes from its reading thread. One pass and one
// merge in sixteen keep their writing threads; a threaded split in four
// gets only some of its threads, which then write the same pieces.
int threads_allowed(std::size_t size, int split_threads) {
  if (split_threads > 1) return (size / 16) % 4 == 1 ? 4 : -1;
  return size % 16 == 1 ? -1 : 0;
}

// Patterns: a repeat count (three bytes, one less than the count), a length
// byte and that many bytes.
FUZZ_NO_COVERAGE std::string expand_patterns(const std::uint8_t* p, std::size_t n,
                                             std::size_t max_text) {
  std::string text;
  std::size_t i = 0;
  while (i + 4 <= n && text.size() < max_text) {
    std::size_t repeat = static_cast<std::size_t>(p[i] | p[i + 1] << 8 | p[i + 2] << 16) + 1;
    std::size_t len = p[i + 3];
    i += 4;
    std::string_view pattern(reinterpret_cast<const char*>(p + i), std::min(len, n - i));
    i += pattern.size();
    if (pattern.empty()) continue;
    // The copies double up, so that half a million of them take a few
    // appends rather than one each.
    const std::size_t from = text.size();
    const std::size_t want = std::min(repeat * pattern.size(), max_text - from);
    text.append(pattern.substr(0, want));
    while (text.size() - from < want) {
      text.append(text, from, std::min(text.size() - from, want - (text.size() - from)));
    }
  }
  return text;
}

// The CRs of a text, up to its Ctrl-Z, that no LF follows.
FUZZ_NO_COVERAGE std::size_t lone_crs(std::string_view raw) {
  const std::size_t end = std::min(raw.find('\x1A'), raw.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < end; ++i) n += raw[i] == '\r' && (i + 1 == end || raw[i + 1] != '\n');
  return n;
}

// The file of exactly that name, without the copy that MemEnv::get makes:
// the texts run to megabytes.
const std::string* file_in(const dos::MemEnv& env, const std::string& name) {
  auto it = env.files().find(name);
  return it == env.files().end() ? nullptr : &it->second;
}

bool holds(const dos::MemEnv& env, const std::string& name, std::string_view want) {
  const std::string* f = file_in(env, name);
  return f && *f == want;
}

// With FUZZ_CHUNKER_REACH set, the run ends with how often the limits were
// reached, to show that the inputs still get there.
struct Reach {
  long runs = 0, splits = 0, full = 0, overflow = 0;
  ~Reach() {
    if (std::getenv("FUZZ_CHUNKER_REACH")) {
      std::fprintf(stderr, "reach: %ld runs, %ld splits, %ld of 999 pieces, %ld past 999\n", runs,
                   splits, full, overflow);
    }
  }
};
Reach& reach() {
  static Reach r;
  return r;
}

struct Expected {
  // The input's DOS text form, which the pieces cut without a gap: piece k
  // is text[ends[k-1], ends[k]).
  std::string text;
  std::vector<std::size_t> ends;
  bool too_many = false;

  std::size_t pieces() const { return ends.size(); }
  std::string_view piece(std::size_t k) const {
    std::size_t from = k == 1 ? 0 : ends[k - 2];
    return std::string_view(text).substr(from, ends[k - 1] - from);
  }
};

// The pieces that the split must write, from the definition of a chunk and
// of a piece's running count: where each ends in the DOS text form.
FUZZ_NO_COVERAGE Expected model_split(std::string_view raw, std::int64_t piece_size) {
  const std::string text = fuzz::without_cr(raw.substr(0, raw.find('\x1A')));
  Expected e;
  e.text = fuzz::dos_form(raw);
  std::size_t out = 0;  // where the current piece ends so far
  std::int64_t running = 0;
  bool full = false;
  e.ends.push_back(0);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t nl = text.find('\n', i);
    std::size_t end = nl != std::string::npos && nl - i < chunker::kChunkMax
                          ? nl + 1
                          : std::min(i + chunker::kChunkMax, text.size());
    const std::size_t len = end - i;
    const bool newline = text[end - 1] == '\n';
    i = end;
    if (full) {
      if (e.ends.size() == chunker::kMaxPieces) {
        e.too_many = true;
        return e;
      }
      e.ends.push_back(out);
      running = 0;
      full = false;
    }
    out += len + (newline ? 1 : 0);  // the newline goes out as CR LF
    e.ends.back() = out;
    running += static_cast<std::int64_t>(len) + 1;
    full = running >= piece_size;
  }
  if (full && e.ends.size() < chunker::kMaxPieces) e.ends.push_back(out);
  return e;
}

void split_and_merge(std::uint8_t mode, const std::uint8_t* data, std::size_t size) {
  static const int kCounts[] = {1, 2, 3, 64};
  const int count = kCounts[mode & 3];
  const bool lower = mode & 4;
  const int stale = (mode >> 4) & 7;
  // A text that fills 999 pieces takes a hundred times as long as most; it
  // is made only for a count of 1 with seven stale pieces, so that such runs
  // stay a small part of all and the average run stays short.
  const bool largest = (mode & 0x73) == 0x70;
  const std::size_t max_text = largest ? 3u << 19 : 16u << 10;
  const std::string raw = (mode & 8) ? expand_patterns(data, size, max_text)
                                     : std::string(reinterpret_cast<const char*>(data), size);
  const std::int64_t piece_size = std::int64_t{count} * 1000;

  dos::MemEnv env;
  // Listed like a Linux directory: the search for stale pieces and the
  // merge's gap check look only at the numbers that exist.
  env.set_listing(true);
  env.put("IN.TXT", raw);
  std::vector<int> stale_pieces;
  for (int i = 0; i < stale; ++i) {
    stale_pieces.push_back(1 << i);
    env.put(chunker::piece_name("IN", 1 << i), "stale piece " + std::to_string(1 << i) + "\r\n");
  }
  const std::string typed = lower ? "in.txt" : "IN.TXT";
  const std::string base = lower ? "in" : "IN";
  const bool refused_early = static_cast<std::int64_t>(raw.size()) <= piece_size ||
                             static_cast<std::int64_t>(raw.size()) / piece_size > 980;
  // Only a refused split is checked against all of the files before it; the
  // copy of megabytes of text is not made for the others.
  std::map<std::string, std::string> before;
  if (refused_early) before = env.files();
  const Expected want = refused_early ? Expected{} : model_split(raw, piece_size);
  const int threads = split_threads(size);
  env.refuse_threads_after(threads_allowed(size, threads));
  std::string out = run(env, {"split", typed, std::to_string(count)},
                        refused_early || want.too_many ? 1 : 0, threads);

  const auto size_now = static_cast<std::int64_t>(raw.size());
  if (size_now <= piece_size || size_now / piece_size > 980) {
    const char* why = size_now <= piece_size ? "ERROR: file is smaller than requested split size\n"
                                             : "ERROR: too many split files would result\n";
    FUZZ_CHECK(out == std::string("\n") + why + "\n", show(out));
    FUZZ_CHECK(env.files() == before, "a refused split changed the files");
    return;
  }

  const int n = static_cast<int>(want.pieces());
  ++reach().splits;
  if (n == chunker::kMaxPieces) ++reach().full;
  if (want.too_many) ++reach().overflow;
  std::string want_out = "\n";
  for (int k = 1; k <= n; ++k) want_out += "creating " + chunker::piece_name(base, k) + "...\n";
  if (want.too_many) {
    want_out += "ERROR: too many split files would result\n\n";
  } else {
    // Bytes after the Ctrl-Z that ends the text are named, not dropped in
    // silence; a Ctrl-Z as the last byte is the usual DOS end.
    const std::size_t z = raw.find('\x1A');
    if (z != std::string::npos && z + 1 < raw.size()) {
      want_out += "WARNING: " + std::to_string(raw.size() - z - 1) +
                  " bytes after the Ctrl-Z that ends '" + typed + "' are not in the pieces\n";
    }
    // So are CRs that no LF follows, which a text read drops.
    if (const std::size_t lone = lone_crs(raw); lone > 0) {
      want_out += "WARNING: " + std::to_string(lone) + " CR bytes without a LF after them in '" +
                  typed + "' are not in the pieces\n";
    }
    for (int k : stale_pieces) {
      if (k > n) want_out += "removing " + chunker::piece_name(base, k) + "...\n";
    }
    want_out += "\nSPLIT operation successfully completed\n\n";
  }
  FUZZ_CHECK(out == want_out,
             "console:\n" + show(out, 2000) + "\nwanted:\n" + show(want_out, 2000));
  FUZZ_CHECK(holds(env, "IN.TXT", raw), "the input was changed");
  if (want.too_many) {
    // A split that fails once it has begun to write takes away every piece
    // it wrote, and the stale ones it wrote over went with them: all lie
    // below 999.
    FUZZ_CHECK(env.files().size() == 1,
               std::to_string(env.files().size()) + " files after a split with too many pieces");
    return;
  }

  for (int k = 1; k <= n; ++k) {
    std::string name = chunker::piece_name(base, k);
    const std::string* piece = file_in(env, env.resolve(name));
    FUZZ_CHECK(piece, name + " is missing");
    const std::string_view wanted = want.piece(static_cast<std::size_t>(k));
    FUZZ_CHECK(*piece == wanted, name + " holds\n" + show(*piece) + "\nwanted\n" + show(wanted));
    FUZZ_CHECK(fuzz::is_dos_text(*piece), name + " is not DOS text");
    // A piece ends at the chunk that brings its count to the size; one
    // chunk adds at most 1023, and a piece's bytes never exceed its count.
    FUZZ_CHECK(static_cast<std::int64_t>(piece->size()) < piece_size + 1023,
               name + " is " + std::to_string(piece->size()) + " bytes");
  }
  // Stale pieces above the new ones are gone after a success.
  std::size_t expected_files = 1 + static_cast<std::size_t>(n);
  FUZZ_CHECK(env.files().size() == expected_files,
             std::to_string(env.files().size()) + " files after the split");
  // Each piece is checked against its stretch of the DOS text form, so the
  // pieces add up to all of it, or to as much as 999 pieces hold.
  const std::string_view joined = std::string_view(want.text).substr(0, want.ends.back());

  env.refuse_threads_after(threads_allowed(size, 1));
  out = run(env, {"merge", "IN.NEW"}, 0, 1);
  std::string merge_out = "\n";
  for (int k = 1; k <= n; ++k) merge_out += "reading " + chunker::piece_name("IN", k) + "...\n";
  // The stale pieces above the new ones are gone, so the merge reads
  // exactly the pieces written.
  merge_out += "\nMERGE operation successfully completed\n\n";
  FUZZ_CHECK(out == merge_out, "merge console:\n" + show(out, 2000));
  FUZZ_CHECK(holds(env, "IN.NEW", joined), "the merge did not give back the pieces' text");
}

void merge_arbitrary(std::uint8_t mode, const std::uint8_t* data, std::size_t size) {
  std::vector<std::optional<std::string>> parts;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (;;) {
    std::size_t cut = rest.find('\xFF');
    std::string_view part = rest.substr(0, cut);
    if (part == "\xFE") {
      parts.emplace_back(std::nullopt);
    } else {
      parts.emplace_back(std::string(part));
    }
    if (cut == std::string_view::npos || parts.size() == chunker::kMaxPieces) break;
    rest.remove_prefix(cut + 1);
  }
  dos::MemEnv env;
  // Bit 1 lists the directory, as Linux does; without it every number from
  // 2 to 999 is probed, as on the hosts that find names regardless of case.
  env.set_listing(mode & 2);
  const bool old_target = mode & 1;
  if (old_target) env.put("T.TXT", "an earlier file of the target's name\r\n");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i]) env.put(chunker::piece_name("T", static_cast<int>(i) + 1), *parts[i]);
  }
  const std::map<std::string, std::string> before = env.files();
  // The set is refused for its lowest missing piece below a present one.
  std::size_t missing = 0, found = 0;
  for (std::size_t i = 1; i < parts.size() && !found; ++i) {
    if (!parts[i] && !missing) missing = i + 1;
    if (parts[i] && missing) found = i + 1;
  }
  const bool refused = !parts[0] || found;
  env.refuse_threads_after(threads_allowed(size, 1));
  std::string out = run(env, {"merge", "T.TXT"}, refused ? 1 : 0, 1);

  if (!parts[0]) {
    FUZZ_CHECK(out == "\nERROR: could not open 'T.001'\n", show(out));
    FUZZ_CHECK(env.files() == before, "a merge without piece 001 changed the files");
    return;
  }
  if (found) {
    const std::string want_gap =
        "\nERROR: '" + chunker::piece_name("T", static_cast<int>(missing)) + "' is missing, but '" +
        chunker::piece_name("T", static_cast<int>(found)) + "' exists\n\n";
    FUZZ_CHECK(out == want_gap, show(out) + "\nwanted\n" + show(want_gap));
    FUZZ_CHECK(env.files() == before, "a merge refused for a gap changed the files");
    return;
  }
  std::string want_out = "\n";
  std::string want_target;
  for (std::size_t i = 0; i < parts.size() && parts[i]; ++i) {
    const std::string name = chunker::piece_name("T", static_cast<int>(i) + 1);
    want_out += "reading " + name + "...\n";
    const std::size_t z = parts[i]->find('\x1A');
    if (z != std::string::npos && z + 1 < parts[i]->size()) {
      want_out += "WARNING: " + std::to_string(parts[i]->size() - z - 1) +
                  " bytes after the Ctrl-Z that ends '" + name + "' are not in 'T.TXT'\n";
    }
    if (const std::size_t lone = lone_crs(*parts[i]); lone > 0) {
      want_out += "WARNING: " + std::to_string(lone) + " CR bytes without a LF after them in '" +
                  name + "' are not in 'T.TXT'\n";
    }
    want_target += dos_form(*parts[i]);
  }
  want_out += "\nMERGE operation successfully completed\n\n";
  FUZZ_CHECK(out == want_out, "console:\n" + show(out, 2000));
  FUZZ_CHECK(holds(env, "T.TXT", want_target),
             "target:\n" + show(*env.get("T.TXT")) + "\nwanted:\n" + show(want_target));
  for (const auto& [name, contents] : before) {
    if (name != "T.TXT") FUZZ_CHECK(holds(env, name, contents), name + " was changed");
  }
}

}  // namespace

// The texts and pieces of one run take megabytes, freed at its end; kept
// by the allocator for the next run rather than handed back to the system
// and faulted in anew, page by page, which took a quarter of the time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ++reach().runs;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  if (mode & 0x80) {
    merge_arbitrary(mode, data + 1, size - 1);
  } else {
    split_and_merge(mode, data + 1, size - 1);
  }
  return 0;
}
