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

std::size_t copy_dos_lines(const char* src, std::size_t n, char* dst) {
  char* out = dst;
  for (std::size_t i = 0; i < n; i += 64) {
    const std::size_t len = n - i < 64 ? n - i : 64;
    const char* p = src + i;
    std::uint64_t cr, lf;
    if (len == 64) {
      TextMasks m = text_masks64(p);
      cr = m.cr;
      lf = m.lf;
    } else {
      cr = byte_mask(p, len, '\r');
      lf = byte_mask(p, len, '\n');
    }
    if ((cr << 1) == lf && (cr >> 63) == 0) {
      // No line end, or each CR already followed by its LF.
      copy64(out, p);
      out += len;
      continue;
    }
    std::uint64_t events = cr | lf;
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
    out += len - last;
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
