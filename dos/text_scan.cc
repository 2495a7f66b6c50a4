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

// A segment of a 64-byte block is at most 64 bytes: four whole 16-byte
// moves take any of them, where copy_line's eight would do twice the work.
inline void copy64(char* dst, const char* src) {
#if defined(__SSE2__)
  for (int at = 0; at < 64; at += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at)));
  }
#else
  __builtin_memcpy(dst, src, 64);
#endif
}

}  // namespace

// The line ends of a block in which every CR is taken out and every LF
// becomes CR LF: each segment between them moves whole.
inline char* copy_segments(char* out, const char* p, std::size_t len, std::uint64_t events) {
  std::size_t last = 0;
  while (events) {
    auto b = static_cast<std::size_t>(std::countr_zero(events));
    events &= events - 1;
    copy64(out, p + last);
    out += b - last;
    last = b + 1;
    if (p[b] == '\n') {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
    }
  }
  copy64(out, p + last);
  return out + (len - last);
}

std::size_t copy_dos_lines(const char* src, std::size_t n, char* dst) {
  char* out = dst;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Whole blocks: the LF mask always, the CR mask only for a block that
  // holds a CR, which a text with LF line ends never does.
  const __m128i cr_byte = _mm_set1_epi8('\r'), lf_byte = _mm_set1_epi8('\n');
  for (; i + 64 <= n; i += 64) {
    const char* p = src + i;
    __m128i v[4];
    for (int k = 0; k < 4; ++k)
      v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    std::uint64_t lf = 0;
    __m128i any_cr = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
      lf |= std::uint64_t{static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(v[k], lf_byte)))}
            << (16 * k);
      any_cr = _mm_or_si128(any_cr, _mm_cmpeq_epi8(v[k], cr_byte));
    }
    std::uint64_t cr = 0;
    if (_mm_movemask_epi8(any_cr)) cr = byte_mask64(p, '\r');
    if ((cr << 1) == lf && (cr >> 63) == 0) {
      // No line end, or each CR already followed by its LF.
      copy64(out, p);
      out += 64;
      continue;
    }
    out = copy_segments(out, p, 64, cr | lf);
  }
#endif
  for (; i < n; i += 64) {
    const std::size_t len = n - i < 64 ? n - i : 64;
    const char* p = src + i;
    const std::uint64_t cr = byte_mask(p, len, '\r');
    const std::uint64_t lf = byte_mask(p, len, '\n');
    if ((cr << 1) == lf && (cr >> 63) == 0) {
      copy64(out, p);
      out += len;
      continue;
    }
    out = copy_segments(out, p, len, cr | lf);
  }
  return static_cast<std::size_t>(out - dst);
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

}  // namespace dos
