#include "dos/text_scan.h"

#include <bit>
#include <cstring>

namespace dos {

std::uint64_t byte_mask(const char* p, std::size_t n, char c) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{p[i] == c} << i;
  return m;
}

namespace {

template <bool kCount>
std::size_t copy_lines(const char* src, std::size_t n, char* dst, LoneCrs* lone) {
  char* out = dst;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Whole blocks: the LF mask always, the CR mask only for a block that
  // holds a CR, which a text with LF line ends never does. Both come from
  // the one load of the block.
  const __m128i cr_byte = _mm_set1_epi8('\r'), lf_byte = _mm_set1_epi8('\n');
  for (; i + 64 <= n; i += 64) {
    const char* p = src + i;
    __m128i cr_lanes[4];
    std::uint64_t lf = 0;
    __m128i any_cr = _mm_setzero_si128();
    DOS_UNROLLED for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      lf |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf_byte)))}
            << (16 * k);
      cr_lanes[k] = _mm_cmpeq_epi8(v, cr_byte);
      any_cr = _mm_or_si128(any_cr, cr_lanes[k]);
    }
    std::uint64_t cr = 0;
    if (_mm_movemask_epi8(any_cr)) {
      DOS_UNROLLED for (int k = 0; k < 4; ++k) {
        cr |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(cr_lanes[k]))} << (16 * k);
      }
      if constexpr (kCount) lone->add_block(cr, lf);
    } else if constexpr (kCount) {
      // A block without a CR matters only after one that ended in a CR.
      if (lone->pending) lone->add(0, lf, 64);
    }
    out = copy_dos_block(out, p, 64, cr, lf);
  }
#endif
  for (; i < n; i += 64) {
    const std::size_t len = n - i < 64 ? n - i : 64;
    const char* p = src + i;
    const std::uint64_t cr = byte_mask(p, len, '\r'), lf = byte_mask(p, len, '\n');
    if constexpr (kCount) lone->add(cr, lf, len);
    out = copy_dos_block(out, p, len, cr, lf);
  }
  return static_cast<std::size_t>(out - dst);
}

}  // namespace

std::size_t copy_dos_lines(const char* src, std::size_t n, char* dst) {
  return copy_lines<false>(src, n, dst, nullptr);
}

TextCopy copy_dos_text(const char* src, std::size_t n, char* dst) {
  // A Ctrl-Z is rare, and one search for it leaves the lines to the copy
  // that need not look for it in every block.
  const void* z = std::memchr(src, 0x1A, n);
  TextCopy r;
  r.consumed = z ? static_cast<std::size_t>(static_cast<const char*>(z) - src) : n;
  r.ended = z != nullptr;
  r.produced = copy_dos_lines(src, r.consumed, dst);
  return r;
}

TextCopy copy_dos_text(const char* src, std::size_t n, char* dst, LoneCrs* lone) {
  const void* z = std::memchr(src, 0x1A, n);
  TextCopy r;
  r.consumed = z ? static_cast<std::size_t>(static_cast<const char*>(z) - src) : n;
  r.ended = z != nullptr;
  r.produced = copy_lines<true>(src, r.consumed, dst, lone);
  return r;
}

}  // namespace dos
