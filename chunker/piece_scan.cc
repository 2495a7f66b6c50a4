#include "chunker/piece_scan.h"

#include <algorithm>
#include <bit>

#include "chunker/chunker.h"
#include "dos/text_scan.h"

namespace chunker {
namespace {

// 64 bytes add at most 64 characters, one for each LF among them, and one
// for a chunk cut out of a long line: a piece further than this from its
// size cannot end within them.
constexpr std::int64_t kMostPerBlock = 64 + 64 + 1;

// The longest stretch of the fast path: its byte lanes count to 4 x 63.
constexpr std::size_t kMostFastBlocks = 63;

}  // namespace

PieceScan::Found PieceScan::slow(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '\r') {
      lone_.count += lone_.pending;
      lone_.pending = true;
      continue;
    }
    if (c == 0x1A) return {i, false, true};
    lone_.count += lone_.pending && c != '\n';
    lone_.pending = false;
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

// One 64-byte block of the fast path: the count it adds and the open
// chunk after it, from its CR and LF masks. Only a block far enough from
// the piece size comes here.
inline std::int64_t PieceScan::add_block(std::uint64_t cr, std::uint64_t lf) {
  const auto chars = static_cast<std::size_t>(64 - (cr ? dos::ones(cr) : 0));
  std::size_t cut = 0;
  if (lf) {
    if (line_ + 64 >= kChunkMax) {
      const std::uint64_t before = (std::uint64_t{1} << std::countr_zero(lf)) - 1;
      cut = line_ + static_cast<std::size_t>(dos::ones(~cr & before)) >= kChunkMax;
    }
    const int last = 63 - std::countl_zero(lf);
    const std::uint64_t after = last == 63 ? 0 : ~std::uint64_t{0} << (last + 1);
    line_ = static_cast<std::size_t>(cr ? dos::ones(~cr & after) : 63 - last);
  } else {
    line_ += chars;
    if (line_ >= kChunkMax) {
      line_ -= kChunkMax;
      cut = 1;
    }
  }
  return static_cast<std::int64_t>(chars + static_cast<std::size_t>(dos::ones(lf)) + cut);
}

#if defined(__SSE2__)
// The blocks of a stretch in which no piece can end: the count goes up by
// the characters, the LFs and the cuts, and only the open chunk needs each
// block's LF positions. The LFs and CRs are counted in byte lanes and
// summed once for the stretch, which costs far less than a count of bits
// per block. Stops before a block that holds a Ctrl-Z. Returns the bytes
// taken, a whole number of blocks. With kCopy each block taken is also
// translated to *out, from the masks the count needs anyway.
template <bool kCopy>
std::size_t PieceScan::fast_blocks(const char* p, std::size_t blocks, char** out) {
  const __m128i cr_byte = _mm_set1_epi8('\r'), lf_byte = _mm_set1_epi8('\n'),
                z_byte = _mm_set1_epi8(0x1A);
  __m128i lfs = _mm_setzero_si128(), crs = _mm_setzero_si128();
  std::int64_t cuts = 0;
  std::size_t b = 0;
  for (; b < blocks; ++b) {
    const char* q = p + 64 * b;
    __m128i v[4], lf[4], cr[4];
    DOS_UNROLLED for (int k = 0; k < 4; ++k) {
      v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
    }
    __m128i z = _mm_cmpeq_epi8(v[0], z_byte);
    DOS_UNROLLED for (int k = 1; k < 4; ++k) { z = _mm_or_si128(z, _mm_cmpeq_epi8(v[k], z_byte)); }
    if (_mm_movemask_epi8(z)) break;
    DOS_UNROLLED for (int k = 0; k < 4; ++k) {
      lf[k] = _mm_cmpeq_epi8(v[k], lf_byte);
      cr[k] = _mm_cmpeq_epi8(v[k], cr_byte);
      // A lane that matches is -1: subtracting counts it.
      lfs = _mm_sub_epi8(lfs, lf[k]);
      crs = _mm_sub_epi8(crs, cr[k]);
    }
    std::uint64_t lf_mask = 0;
    DOS_UNROLLED for (int k = 0; k < 4; ++k) {
      lf_mask |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(lf[k]))} << (16 * k);
    }
    const __m128i any_cr = _mm_or_si128(_mm_or_si128(cr[0], cr[1]), _mm_or_si128(cr[2], cr[3]));
    if (lf_mask != 0 && line_ + 64 < kChunkMax && _mm_movemask_epi8(any_cr) == 0) {
      // The common block: LF line ends, no cut possible. The open chunk is
      // what follows the last LF.
      line_ = static_cast<std::size_t>(std::countl_zero(lf_mask));
      // Only a CR that ended the block before can be one that no LF follows.
      if (lone_.pending) lone_.add(0, lf_mask, 64);
      if constexpr (kCopy) *out = dos::copy_dos_block(*out, q, 64, 0, lf_mask);
      continue;
    }
    std::uint64_t cr_mask = 0;
    DOS_UNROLLED for (int k = 0; k < 4; ++k) {
      cr_mask |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(cr[k]))} << (16 * k);
    }
    // add_block counts characters and LFs itself; the lanes have them
    // already, so only its cut is kept.
    const std::int64_t added = add_block(cr_mask, lf_mask);
    cuts += added - (64 - dos::ones(cr_mask)) - dos::ones(lf_mask);
    lone_.add_block(cr_mask, lf_mask);
    if constexpr (kCopy) *out = dos::copy_dos_block(*out, q, 64, cr_mask, lf_mask);
  }
  // Each lane counted at most 4 a block, and a stretch is at most 63
  // blocks: no lane has wrapped.
  const __m128i zero = _mm_setzero_si128();
  const __m128i lf_sum = _mm_sad_epu8(lfs, zero), cr_sum = _mm_sad_epu8(crs, zero);
  const std::int64_t lf_count = _mm_cvtsi128_si32(lf_sum) + _mm_extract_epi16(lf_sum, 4);
  const std::int64_t cr_count = _mm_cvtsi128_si32(cr_sum) + _mm_extract_epi16(cr_sum, 4);
  count_ += static_cast<std::int64_t>(64 * b) - cr_count + lf_count + cuts;
  return 64 * b;
}
#endif

template <bool kCopy>
PieceScan::Found PieceScan::scan_blocks(const char* p, std::size_t n, char* out,
                                        std::size_t* produced) {
  char* const start = out;
  // The bytes the slow path took, translated after it.
  auto copy_slow = [&](const char* from, std::size_t len) {
    if constexpr (kCopy) out += dos::copy_dos_lines(from, len, out);
  };
  std::size_t i = 0;
  Found f;
  for (;;) {
    if (i + 64 > n) {
      f = slow(p + i, n - i);
      copy_slow(p + i, f.at);
      f.at += i;
      break;
    }
    // Each block adds at most kMostPerBlock: this many blocks cannot reach
    // the size.
    const std::int64_t room = size_ - count_ - 1;
    std::size_t safe = room > 0 ? static_cast<std::size_t>(room / kMostPerBlock) : 0;
    safe = std::min({safe, (n - i) / 64, kMostFastBlocks});
    if (safe > 0) {
#if defined(__SSE2__)
      const std::size_t took = fast_blocks<kCopy>(p + i, safe, &out);
      i += took;
      if (took == 64 * safe) continue;
#else
      std::size_t b = 0;
      for (; b < safe; ++b) {
        const dos::TextMasks m = dos::text_masks64(p + i + 64 * b);
        if (m.z) break;
        count_ += add_block(m.cr, m.lf);
        lone_.add(m.cr, m.lf, 64);
        if constexpr (kCopy) out = dos::copy_dos_block(out, p + i + 64 * b, 64, m.cr, m.lf);
      }
      i += 64 * b;
      if (b == safe) continue;
#endif
    }
    // A block near the size, or one with a Ctrl-Z, byte by byte.
    f = slow(p + i, 64);
    copy_slow(p + i, f.at);
    if (f.full || f.ctrl_z) {
      f.at += i;
      break;
    }
    i += 64;
  }
  if (produced) *produced = static_cast<std::size_t>(out - start);
  return f;
}

PieceScan::Found PieceScan::scan(const char* p, std::size_t n) {
  return scan_blocks<false>(p, n, nullptr, nullptr);
}

PieceScan::Found PieceScan::scan_copy(const char* p, std::size_t n, char* out,
                                      std::size_t* produced) {
  return scan_blocks<true>(p, n, out, produced);
}

bool PieceScan::end_fills() {
  if (line_ == 0) return false;
  line_ = 0;
  return ++count_ >= size_;
}

}  // namespace chunker
