#include "chunker/piece_scan.h"

#include <bit>

#include "chunker/chunker.h"
#include "dos/text_scan.h"

namespace chunker {
namespace {

// 64 bytes add at most 64 characters, one for each LF among them, and one
// for a chunk cut out of a long line: a piece further than this from its
// size cannot end within them.
constexpr std::int64_t kMostPerBlock = 64 + 64 + 1;

}  // namespace

PieceScan::Found PieceScan::slow(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '\r') continue;
    if (c == 0x1A) return {i, false, true};
    if (c == '\n') {
      count_ += 2;  // the LF, written as CR LF, and the chunk's one
      line_ = 0;
    } else {
      ++count_;
      if (++line_ < kChunkMax) continue;
      ++count_;  // a read of kChunkMax characters that met no newline
      line_ = 0;
    }
    if (count_ >= size_) {
      count_ = 0;
      return {i + 1, true, false};
    }
  }
  return {n, false, false};
}

PieceScan::Found PieceScan::scan(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    if (count_ + kMostPerBlock < size_) {
      const dos::TextMasks m = dos::text_masks64(p + i);
      if (m.z == 0) {
        // Each character counts one, each LF one more, each cut one more.
        const auto chars = static_cast<std::size_t>(64 - (m.cr ? dos::ones(m.cr) : 0));
        std::size_t cut = 0;
        if (m.lf) {
          if (line_ + 64 >= kChunkMax) {
            const std::uint64_t before = (std::uint64_t{1} << std::countr_zero(m.lf)) - 1;
            cut = line_ + static_cast<std::size_t>(dos::ones(~m.cr & before)) >= kChunkMax;
          }
          const int last = 63 - std::countl_zero(m.lf);
          const std::uint64_t after = last == 63 ? 0 : ~std::uint64_t{0} << (last + 1);
          line_ = static_cast<std::size_t>(m.cr ? dos::ones(~m.cr & after) : 63 - last);
        } else {
          line_ += chars;
          if (line_ >= kChunkMax) {
            line_ -= kChunkMax;
            cut = 1;
          }
        }
        count_ +=
            static_cast<std::int64_t>(chars + static_cast<std::size_t>(dos::ones(m.lf)) + cut);
        continue;
      }
    }
    Found f = slow(p + i, 64);
    if (f.full || f.ctrl_z) {
      f.at += i;
      return f;
    }
  }
  Found f = slow(p + i, n - i);
  f.at += i;
  return f;
}

bool PieceScan::end_fills() {
  if (line_ == 0) return false;
  line_ = 0;
  return ++count_ >= size_;
}

}  // namespace chunker
