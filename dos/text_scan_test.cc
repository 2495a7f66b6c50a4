#include "dos/text_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "dos/stream.h"
#include "testing/testing.h"

namespace dos {
namespace {

// The plain definition: a text read (drop CR, stop at Ctrl-Z), then a text
// write (LF as CR LF).
std::string reference(const std::string& raw) { return testing_support::dos_read_write(raw); }

// In buffers with exactly the room the copy asks for, so that a sanitizer
// sees any move past it.
std::string copy(const std::string& raw, bool* ended = nullptr) {
  Bytes src(raw.size() + kOvercopy);
  std::copy(raw.begin(), raw.end(), src.data());
  Bytes out(2 * raw.size() + kOvercopy);
  TextCopy r = copy_dos_text(src.data(), raw.size(), out.data());
  if (ended) *ended = r.ended;
  EXPECT_EQ(r.consumed, r.ended ? raw.find('\x1A') : raw.size());
  return std::string(out.data(), r.produced);
}

TEST(CopyDosText, MatchesTheDefinitionOnAwkwardText) {
  std::string edge(63, 'a');
  const std::string cases[] = {
      "",
      "a\r\nb\r\n",
      "lf\nonly\n",
      "\r\r\n\r",
      edge + "\r\nnext",            // a CR LF across two blocks
      edge + "\r" + edge + "\n",    // a lone CR at a block's end
      std::string(64, 'x') + "\n",  // an LF at a block's start
      "before\x1A"
      "after\r\n",
      std::string("nul\0\r\n", 6),
  };
  for (const auto& raw : cases) {
    EXPECT_TRUE(testing_support::bytes_equal(reference(raw), copy(raw)))
        << testing_support::escape_bytes(raw);
  }
  bool ended = false;
  copy("ab\x1A", &ended);
  EXPECT_TRUE(ended);
}

TEST(CopyDosText, MatchesTheDefinitionOnRandomText) {
  std::mt19937 rng(42);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\n', 0, ' '};
  for (int round = 0; round < 2000; ++round) {
    std::string raw(rng() % 300, ' ');
    for (char& c : raw) c = alphabet[rng() % 8];
    if (round % 10 == 0 && !raw.empty()) raw[rng() % raw.size()] = 0x1A;
    ASSERT_TRUE(testing_support::bytes_equal(reference(raw), copy(raw)))
        << testing_support::escape_bytes(raw);
  }
}

// The CRs that no LF follows, counted while the text is copied in parts
// cut anywhere (a CR LF pair across two parts is no such CR), and one that
// ends the text or comes before its Ctrl-Z counted too.
TEST(CopyDosText, CountsTheCrsThatNoLfFollows) {
  auto reference = [](const std::string& raw) {
    const std::size_t end = std::min(raw.find('\x1A'), raw.size());
    std::int64_t n = 0;
    for (std::size_t i = 0; i < end; ++i)
      n += raw[i] == '\r' && (i + 1 == end || raw[i + 1] != '\n');
    return n;
  };
  auto counted = [](const std::string& raw, std::mt19937& rng, std::size_t most) {
    LoneCrs lone;
    for (std::size_t pos = 0; pos < raw.size();) {
      const std::size_t n = std::min(raw.size() - pos, 1 + rng() % most);
      Bytes src(n + kOvercopy);
      std::copy(raw.begin() + static_cast<std::ptrdiff_t>(pos),
                raw.begin() + static_cast<std::ptrdiff_t>(pos + n), src.data());
      Bytes out(2 * n + kOvercopy);
      const TextCopy r = copy_dos_text(src.data(), n, out.data(), &lone);
      if (r.ended) break;
      pos += n;
    }
    return lone.total();
  };
  std::mt19937 rng(44);
  const std::string edge(63, 'a');
  std::string crlf_lines;
  for (int i = 0; i < 100; ++i) crlf_lines += "ab\r\n";
  const struct {
    std::string raw;
    std::int64_t lone;
  } cases[] = {
      {"a\rb\rc\r", 3},
      {"a\r\nb\r\n", 0},
      {"\r\r\n\r", 2},
      {edge + "\r\n" + edge + "\r" + edge, 1},
      {edge + "\r" + edge + "\r\r\n", 2},
      {"cr before the end\r\x1A\r\r", 1},
      // Blocks of CR LF pairs alone, then a CR alone in a later block.
      {crlf_lines + "x\ry\r\n" + crlf_lines, 1},
      // A block of CR LF pairs that ends in a CR, and no LF after it.
      {crlf_lines.substr(0, 60) + "abc\rx", 1},
  };
  for (const auto& c : cases) {
    for (std::size_t most : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{500}}) {
      EXPECT_EQ(counted(c.raw, rng, most), c.lone) << testing_support::escape_bytes(c.raw);
    }
  }
  const char alphabet[] = {'a', '\r', '\n', '\r', ' ', 'b'};
  for (int round = 0; round < 2000; ++round) {
    std::string raw(rng() % 400, ' ');
    for (char& c : raw) c = alphabet[rng() % 6];
    if (round % 10 == 0 && !raw.empty()) raw[rng() % raw.size()] = 0x1A;
    ASSERT_EQ(counted(raw, rng, round % 2 ? 70 : 300), reference(raw))
        << testing_support::escape_bytes(raw);
  }
}

// copy_dos_lines, given no Ctrl-Z, on the same texts and on lines long and
// short, in buffers with exactly the room it asks for, so that a sanitizer
// sees any move past it.
TEST(CopyDosLines, MatchesTheDefinition) {
  std::mt19937 rng(43);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\n', 0, ' '};
  for (int round = 0; round < 2000; ++round) {
    std::string raw(rng() % 600, ' ');
    const int spread = round % 3 == 0 ? 80 : 8;  // some long lines
    for (char& c : raw) c = alphabet[rng() % spread < 8 ? rng() % 8 : 0];
    Bytes src(raw.size() + kOvercopy);
    std::copy(raw.begin(), raw.end(), src.data());
    Bytes dst(2 * raw.size() + kOvercopy);
    std::size_t n = copy_dos_lines(src.data(), raw.size(), dst.data());
    ASSERT_TRUE(testing_support::bytes_equal(reference(raw), std::string_view(dst.data(), n)))
        << testing_support::escape_bytes(raw);
  }
}

TEST(Ones, CountsTheBitsSet) {
  std::mt19937_64 rng(44);
  for (int round = 0; round < 1000; ++round) {
    const std::uint64_t x = rng() & rng();
    int want = 0;
    for (int i = 0; i < 64; ++i) want += static_cast<int>((x >> i) & 1);
    ASSERT_EQ(ones(x), want) << x;
  }
  EXPECT_EQ(ones(0), 0);
  EXPECT_EQ(ones(~std::uint64_t{0}), 64);
}

TEST(ByteMask, BlockAndTailAgree) {
  std::string s(64, 'a');
  for (int i : {0, 5, 31, 32, 63}) s[static_cast<std::size_t>(i)] = '\n';
  std::uint64_t want = (1ull << 0) | (1ull << 5) | (1ull << 31) | (1ull << 32) | (1ull << 63);
  EXPECT_EQ(byte_mask64(s.data(), '\n'), want);
  EXPECT_EQ(byte_mask(s.data(), 64, '\n'), want);
  EXPECT_EQ(byte_mask(s.data(), 6, '\n'), (1ull << 0) | (1ull << 5));
}

}  // namespace
}  // namespace dos
