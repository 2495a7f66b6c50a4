// Block-at-a-time scanning of text. The programs move gigabytes of short
// lines; looking at 64 bytes per step instead of one line per call is what
// keeps them as fast as a plain copy.
#ifndef DOS_TEXT_SCAN_H_
#define DOS_TEXT_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The fixed loops of a few 16-byte steps below must become straight-line
// code with their vectors in registers. GCC does that by itself only at
// -O3; at the -O2 of a release build it keeps them as loops over vectors
// spilled to the stack, and the copies of a split and a merge take a third
// to two thirds longer.
#if defined(__GNUC__)
#define DOS_UNROLLED _Pragma("GCC unroll 8")
#else
#define DOS_UNROLLED
#endif

namespace dos {

// Bit i is set when p[i] == c, for i below n (n at most 64).
std::uint64_t byte_mask(const char* p, std::size_t n, char c);

// The 64-byte case, the one that matters for speed.
inline std::uint64_t byte_mask64(const char* p, char c) {
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(c);
  std::uint64_t m = 0;
  DOS_UNROLLED for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, needle)));
    m |= std::uint64_t{bits} << (16 * k);
  }
  return m;
#else
  return byte_mask(p, 64, c);
#endif
}

// Where the three bytes a DOS text read cares about lie in 64 bytes: CR,
// which it drops, LF, and Ctrl-Z, which ends the text.
struct TextMasks {
  std::uint64_t cr, lf, z;
};

inline TextMasks text_masks64(const char* p) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), z = _mm_set1_epi8(0x1A);
  TextMasks m{0, 0, 0};
  DOS_UNROLLED for (int k = 0; k < 4; ++k) {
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
#else
  return {byte_mask(p, 64, '\r'), byte_mask(p, 64, '\n'), byte_mask(p, 64, 0x1A)};
#endif
}

// The number of bits set. std::popcount is a library call on processors
// that the build cannot assume have the instruction; this stays inline.
inline int ones(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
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
  DOS_UNROLLED for (std::size_t at = 0; at < 128; at += 16) move16(at);
  for (std::size_t at = 128; at < n; at += 16) move16(at);
#else
  __builtin_memcpy(dst, src, n);
#endif
}

// A segment of a 64-byte block is at most 64 bytes: four whole 16-byte
// moves take any of them, where copy_line's eight would do twice the work.
inline void copy64(char* dst, const char* src) {
#if defined(__SSE2__)
  DOS_UNROLLED for (int at = 0; at < 64; at += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at)));
  }
#else
  __builtin_memcpy(dst, src, 64);
#endif
}

// One block of copy_dos_lines: len (at most 64) bytes at p, without a
// Ctrl-Z, whose CRs and LFs are the bits of cr and lf, written to out with
// every CR dropped and every LF as CR LF. Returns where the writing ended.
// Moves whole 16-byte blocks: p must have 128 readable bytes, and out room
// for 2 * len + 64.
inline char* copy_dos_block(char* out, const char* p, std::size_t len, std::uint64_t cr,
                            std::uint64_t lf) {
  if ((cr << 1) == lf && (cr >> 63) == 0) {
    // No line end, or each CR already followed by its LF.
    copy64(out, p);
    return out + len;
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
  return out + (len - last);
}

// The CRs of a text that no LF follows, counted over the text given in
// parts: a DOS text read drops every CR, and with a CR alone the line end
// of a text that ends its lines so goes too, which the user must be told.
struct LoneCrs {
  std::int64_t count = 0;  // such CRs among the bytes before the last
  bool pending = false;    // the last byte given was a CR

  // The next len (1 to 64) bytes, whose CRs and LFs are the bits of cr and
  // lf.
  void add(std::uint64_t cr, std::uint64_t lf, std::size_t len) {
    if (pending && (lf & 1) == 0) ++count;
    const std::uint64_t inner = len > 1 ? ~std::uint64_t{0} >> (65 - len) : 0;  // bits 0 to len - 2
    count += ones(cr & ~(lf >> 1) & inner);
    pending = ((cr >> (len - 1)) & 1) != 0;
  }
  // add() for a block of 64 that holds a CR: a block whose every CR has
  // its LF right after it, as in most of a CR LF text, adds none, and
  // costs no count.
  void add_block(std::uint64_t cr, std::uint64_t lf) {
    if (pending || (cr << 1) != lf || (cr >> 63) != 0) add(cr, lf, 64);
  }
  // Once the text has ended: a CR at its end has no LF after it.
  std::int64_t total() const { return count + (pending ? 1 : 0); }
};

struct TextCopy {
  std::size_t consumed = 0;  // input bytes used
  std::size_t produced = 0;  // bytes written to dst
  bool ended = false;        // a Ctrl-Z was met: the text ends there
};

// What a DOS text read followed by a DOS text write makes of the raw bytes
// src[0, n): every CR dropped, every LF written as CR LF, and nothing from
// the first Ctrl-Z on. Text whose line ends are already CR LF comes out as
// it went in. The lines move in whole 16-byte blocks: src must have
// kOvercopy readable bytes after its n, and dst room for 2 * n + kOvercopy.
TextCopy copy_dos_text(const char* src, std::size_t n, char* dst);

// copy_dos_text, with the CRs that no LF follows counted into *lone, the
// part given before this one counted already.
TextCopy copy_dos_text(const char* src, std::size_t n, char* dst, LoneCrs* lone);

// copy_dos_text for text known to hold no Ctrl-Z, with the same room.
// Returns the bytes written to dst.
std::size_t copy_dos_lines(const char* src, std::size_t n, char* dst);

}  // namespace dos

#endif  // DOS_TEXT_SCAN_H_
