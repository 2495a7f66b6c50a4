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

// The three bytes a text copy cares about, found in one pass over a block.
TextMasks text_masks(const char* p, std::size_t len) {
  if (len == 64) return text_masks64(p);
  return {byte_mask(p, len, '\r'), byte_mask(p, len, '\n'), byte_mask(p, len, 0x1A)};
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

}  // namespace dos
