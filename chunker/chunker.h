// CHUNKER: cuts a text file too large for the editor into numbered pieces
// of about N thousand bytes, beside the file, and merges them back.
#ifndef CHUNKER_CHUNKER_H_
#define CHUNKER_CHUNKER_H_

#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/env.h"

namespace chunker {

// A split writes at most this many pieces at once unless told otherwise:
// more bought no speed that could be measured, and each costs memory.
constexpr int kMaxThreads = 4;

// The threads a split uses: CHUNKER_THREADS when it holds a number from 1
// to 8, otherwise one for each core, at most kMaxThreads, and one (the one
// pass) on two cores or fewer.
int thread_count(const char* chunker_threads, unsigned cores);

// What a run works with: the file system and the console. Every message of
// the program goes to the console's standard output.
struct Run {
  dos::Env& env;
  dos::Console& console;
  // The size of the blocks that the reading thread of a merge hands to the
  // writing one. A split in one pass reads and translates a block at a
  // time, one on several threads a quarter of it.
  // Tests make it small to cross many block ends; below kMinBlockBytes it
  // is taken as that.
  std::size_t block_bytes = 1024 * 1024;
  // The threads that write the pieces of a split side by side. The program
  // takes them from the cores (thread_count); tests choose.
  int threads = kMaxThreads;
};

// A block holds at least one chunk of text, every LF of it doubled, many
// times over.
constexpr std::size_t kMinBlockBytes = 4000;

// A line of text arrives in chunks of at most this many characters; only a
// line of this many characters or more can be cut between two pieces.
constexpr std::size_t kChunkMax = 1022;

// Pieces are numbered 001 to 999.
constexpr int kMaxPieces = 999;

// The name of a file without its extension, the name cut to 8 characters:
// MAMMOTH.DAT and MAMMOTH.TXT both give MAMMOTH.
std::string base_path(const std::string& file_name);

// The name of piece k: the base path, a dot and k in three digits.
std::string piece_name(const std::string& base, int k);

// A piece is there when it can be opened for reading, as the merge opens
// it: a directory or an unreadable file of that name is no piece.
bool can_open(dos::Env& env, const std::string& name);

// A number from 1 to 999 whose name has an entry in the pieces' directory:
// a piece, or, when it cannot be opened for reading (a directory, a
// dangling link, a file the user may not read), an entry in a piece's
// place that neither a merge may pass over nor a split leave behind.
struct PieceEntry {
  int number = 0;
  bool readable = false;
};

// The entries of the numbers from `from` to 999, in order. `readable` is
// looked up only when `probe` says so; a split that removes the entries
// needs no more than their names.
std::vector<PieceEntry> piece_entries(dos::Env& env, const std::string& base, int from, bool probe);

// The last component of a name as typed, after its last slash or
// backslash, or after a drive "X:": what a piece records as the file it was
// split from, so that pieces of REPORT2026.TXT and REPORT2027.TXT, which
// share the name REPORT20.001, are told apart.
std::string source_name(const std::string& file_name);

// True when the file's own name is that of one of its pieces (MAMMOTH.005):
// creating that piece would empty the file.
bool is_own_piece(dos::Env& env, const std::string& file_name);

// How a split or merge ended: with its success message, with an error
// message, or stopped by the user with its interrupted message.
enum class Outcome { done, failed, interrupted };

// Splits file_name into pieces of size_text thousand bytes.
Outcome split_file(const Run& run, const std::string& file_name, const std::string& size_text);

// Builds target from its pieces 001, 002, ... up to the first one missing.
Outcome merge_pieces(const Run& run, const std::string& target);

// The whole program: the command line without the program name. Returns the
// exit status: 0 after a success message, --help or --version, 1 for the
// usage text of a command line not accepted and for a failed split or merge,
// and dos::kInterrupted for a run the user stopped.
int run_chunker(const Run& run, const std::vector<std::string>& args);

}  // namespace chunker

#endif  // CHUNKER_CHUNKER_H_
