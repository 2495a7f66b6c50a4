// Block-at-a-time scanning of text. The programs move gigabytes of short
// lines; looking at 64 bytes per step instead of one line per call is what
// keeps them as fast as a plain copy.
#ifndef DOS_TEXT_SCAN_H_
#define DOS_TEXT_SCAN_H_

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dos {

// Bit i is set when p[i] == c, for i below n (n at most 64).
std::uint64_t byte_mask(const char* p, std::size_t n, char c);

// The 64-byte case, the one that matters for speed.
inline std::uint64_t byte_mask64(const char* p, char c) {
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(c);
  std::uint64_t m = 0;
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, needle)));
    m |= std::uint64_t{bits} << (16 * k);
  }
  return m;
#else
  return byte_mask(p, 64, c);
#endif
}

// Short copies are the heart of a line-by-line translation, and a general
// memcpy spends most of its time choosing a method for each size. copy_line
// instead always moves whole 16-byte blocks: it may read and write up to
// kOvercopy bytes past n, which the streams leave room for (see
// Reader::peek and Writer::reserve).
constexpr std::size_t kOvercopy = 128;

inline void copy_line(char* dst, const char* src, std::size_t n) {
#if defined(__SSE2__)
  auto move16 = [&](std::size_t at) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at)));
  };
  for (std::size_t at = 0; at < 128; at += 16) move16(at);
  for (std::size_t at = 128; at < n; at += 16) move16(at);
#else
  __builtin_memcpy(dst, src, n);
#endif
}

struct TextCopy {
  std::size_t consumed = 0;  // input bytes used
  std::size_t produced = 0;  // bytes written to dst
  bool ended = false;        // a Ctrl-Z was met: the text ends there
};

// What a DOS text read followed by a DOS text write makes of the raw bytes
// src[0, n): every CR dropped, every LF written as CR LF, and nothing from
// the first Ctrl-Z on. dst must have room for 2 * n bytes. Text whose line
// ends are already CR LF comes out as it went in.
TextCopy copy_dos_text(const char* src, std::size_t n, char* dst);

}  // namespace dos

#endif  // DOS_TEXT_SCAN_H_
