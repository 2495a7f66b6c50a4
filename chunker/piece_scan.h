// Where the pieces of a split end, found from the raw bytes of the input
// before any of it is translated: a piece ends after the chunk that brings
// its running count to the piece size, and the count depends only on where
// the lines end. Knowing the ends first lets several threads write pieces
// at once, each reading its own stretch of the input.
#ifndef CHUNKER_PIECE_SCAN_H_
#define CHUNKER_PIECE_SCAN_H_

#include <cstddef>
#include <cstdint>

#include "dos/text_scan.h"

namespace chunker {

// The count of one piece as a DOS text read of it goes: every CR dropped,
// the text ended by a Ctrl-Z, chunks of at most kChunkMax characters, each
// counted at its length plus one.
class PieceScan {
 public:
  explicit PieceScan(std::int64_t piece_size) : size_(piece_size) {}

  struct Found {
    std::size_t at = 0;   // bytes of the scanned text taken
    bool full = false;    // a piece ends at `at`; the next starts there afresh
    bool ctrl_z = false;  // the text ends at `at`, where the Ctrl-Z is
  };

  // Scans raw bytes that follow those scanned before, up to the first piece
  // end or Ctrl-Z among them; without either, takes all n.
  Found scan(const char* p, std::size_t n);

  // scan(), with the bytes taken also translated to out as
  // dos::copy_dos_lines() does, in the same pass: p must have
  // dos::kOvercopy readable bytes after its n, and out room for
  // 2 * n + dos::kOvercopy. *produced is the number of bytes written.
  Found scan_copy(const char* p, std::size_t n, char* out, std::size_t* produced);

  // At the end of the text: the part of a line that no newline ended is a
  // chunk of its own. True when it fills the piece, so that a split makes
  // one more, empty piece after it.
  bool end_fills();

  // The count so far, the part of a line not yet ended included.
  std::int64_t count() const { return count_; }

  // The CRs scanned that no LF follows, a CR that the scanned text ends in
  // included: the text-mode read drops them.
  std::int64_t lone_crs() const { return lone_.total(); }

 private:
  Found slow(const char* p, std::size_t n);
  std::int64_t add_block(std::uint64_t cr, std::uint64_t lf);
  template <bool kCopy>
  Found scan_blocks(const char* p, std::size_t n, char* out, std::size_t* produced);
  template <bool kCopy>
  std::size_t fast_blocks(const char* p, std::size_t blocks, char** out);

  std::int64_t size_;
  std::int64_t count_ = 0;  // the piece's chunks, and the open chunk's characters
  std::size_t line_ = 0;    // characters of the open chunk
  dos::LoneCrs lone_;
};

}  // namespace chunker

#endif  // CHUNKER_PIECE_SCAN_H_
