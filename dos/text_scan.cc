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

struct Masks {
  std::uint64_t cr, lf, z;
};

// The three bytes a text copy cares about, found in one pass over a block.
Masks text_masks(const char* p, std::size_t len) {
  Masks m{0, 0, 0};
#if defined(__SSE2__)
  if (len == 64) {
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), z = _mm_set1_epi8(0x1A);
    for (int k = 0; k < 4; ++k) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      int shift = 16 * k;
      m.cr |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)))}
              << shift;
      m.lf |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))}
              << shift;
      m.z |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, z)))}
             << shift;
    }
    return m;
  }
#endif
  m.cr = byte_mask(p, len, '\r');
  m.lf = byte_mask(p, len, '\n');
  m.z = byte_mask(p, len, 0x1A);
  return m;
}

}  // namespace

TextCopy copy_dos_text(const char* src, std::size_t n, char* dst) {
  TextCopy r;
  char* out = dst;
  for (std::size_t i = 0; i < n; i += 64) {
    const std::size_t len = n - i < 64 ? n - i : 64;
    const char* p = src + i;
    auto [cr, lf, z] = text_masks(p, len);
    // Every CR followed by its LF inside the block: the block is already in
    // the form the copy gives, and moves whole.
    if (z == 0 && (cr << 1) == lf && (cr >> 63) == 0) {
      std::memcpy(out, p, len);
      out += len;
      continue;
    }
    std::uint64_t events = cr | lf | z;
    std::size_t last = 0;
    while (events) {
      auto b = static_cast<std::size_t>(std::countr_zero(events));
      events &= events - 1;
      std::memcpy(out, p + last, b - last);
      out += b - last;
      last = b + 1;
      if (p[b] == '\n') {
        *out++ = '\r';
        *out++ = '\n';
      } else if (p[b] == 0x1A) {
        r.consumed = i + b;
        r.produced = static_cast<std::size_t>(out - dst);
        r.ended = true;
        return r;
      }
    }
    std::memcpy(out, p + last, len - last);
    out += len - last;
  }
  r.consumed = n;
  r.produced = static_cast<std::size_t>(out - dst);
  return r;
}

}  // namespace dos
