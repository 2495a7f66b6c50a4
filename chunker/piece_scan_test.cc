#include "chunker/piece_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "chunker/chunker.h"
#include "dos/stream.h"
#include "dos/text_scan.h"
#include "testing/testing.h"

namespace chunker {
namespace {

// The piece ends by the plain definition, one byte at a time: CRs dropped,
// the text ended by a Ctrl-Z, chunks of at most 1022 characters counted at
// their length plus one, a piece closed by the chunk that reaches the size.
// The last entry is where the text ends; a last chunk that fills its piece
// adds that same offset once more, for the empty piece after it.
std::vector<std::size_t> reference_ends(const std::string& raw, std::int64_t size) {
  std::vector<std::size_t> ends;
  std::int64_t count = 0;
  std::size_t line = 0;
  std::size_t i = 0;
  for (; i < raw.size() && raw[i] != 0x1A; ++i) {
    if (raw[i] == '\r') continue;
    ++line;
    if (raw[i] != '\n' && line < kChunkMax) continue;
    count += static_cast<std::int64_t>(line) + 1;
    line = 0;
    if (count >= size) {
      ends.push_back(i + 1);
      count = 0;
    }
  }
  if (line > 0 && count + static_cast<std::int64_t>(line) + 1 >= size) ends.push_back(i);
  ends.push_back(i);
  return ends;
}

// The CRs of the text, up to its Ctrl-Z, whose next byte is not a LF.
std::int64_t reference_lone_crs(const std::string& raw) {
  const std::size_t end = std::min(raw.find('\x1A'), raw.size());
  std::int64_t n = 0;
  for (std::size_t i = 0; i < end; ++i) n += raw[i] == '\r' && (i + 1 == end || raw[i + 1] != '\n');
  return n;
}

// The scan's ends, fed the text in pieces of the given lengths. With
// `text`, through scan_copy, whose translations of the bytes it took are
// appended there; each feed lies in a buffer with just the room asked for,
// so that a sanitizer sees any move past it. *lone gets the scan's count
// of CRs that no LF follows.
std::vector<std::size_t> scanned_ends(const std::string& raw, std::int64_t size, std::mt19937& rng,
                                      std::size_t most, std::string* text = nullptr,
                                      std::int64_t* lone = nullptr) {
  PieceScan scan(size);
  struct Count {
    PieceScan& scan;
    std::int64_t* lone;
    ~Count() {
      if (lone) *lone = scan.lone_crs();
    }
  } count{scan, lone};
  std::vector<std::size_t> ends;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    const std::size_t n = std::min(raw.size() - pos, 1 + rng() % most);
    dos::Bytes in(n + dos::kOvercopy);
    std::copy(raw.begin() + static_cast<std::ptrdiff_t>(pos),
              raw.begin() + static_cast<std::ptrdiff_t>(pos + n), in.data());
    for (std::size_t i = 0; i < n;) {
      PieceScan::Found f;
      if (text) {
        dos::Bytes out(2 * (n - i) + dos::kOvercopy);
        std::size_t produced = 0;
        f = scan.scan_copy(in.data() + i, n - i, out.data(), &produced);
        text->append(out.data(), produced);
      } else {
        f = scan.scan(in.data() + i, n - i);
      }
      i += f.at;
      if (f.ctrl_z) {
        pos += i;
        if (scan.end_fills()) ends.push_back(pos);
        ends.push_back(pos);
        return ends;
      }
      if (f.full) ends.push_back(pos + i);
    }
    pos += n;
  }
  if (scan.end_fills()) ends.push_back(pos);
  ends.push_back(pos);
  return ends;
}

TEST(PieceScan, EndsAreThoseOfByteByByteCounting) {
  std::mt19937 rng(21);
  // Texts of short lines, lines about the chunk length and far past it,
  // CR LF and LF alone, stray CRs and NULs; feeds of a few bytes up to
  // several 64-byte blocks, so that ends fall inside, at and across them.
  // Every other round keeps its lines whole, without stray line ends, so
  // that lines about and past the chunk length follow runs of short ones;
  // the larger sizes give long stretches in which no piece can end.
  const char alphabet[] = {'a', 'b', '\n', '\r', 0, 'z'};
  for (int round = 0; round < 600; ++round) {
    const std::size_t kinds = round % 2 ? 6 : 2;
    std::string raw;
    const std::size_t target = 2000 + rng() % 40000;
    while (raw.size() < target) {
      std::size_t len = rng() % 6 == 0 ? 950 + rng() % 150 : rng() % 70;
      if (rng() % 20 == 0) len = 1000 + rng() % 4000;
      for (std::size_t i = 0; i < len; ++i) {
        raw += alphabet[rng() % 8 == 0 ? rng() % kinds : 0];
      }
      // Every fourth round has lines that end in a CR alone too.
      raw += rng() % 2 ? "\r\n" : round % 4 == 3 && rng() % 2 ? "\r" : "\n";
    }
    if (rng() % 3 == 0) raw.resize(raw.size() - 1 - rng() % 5);
    if (rng() % 5 == 0) raw.insert(rng() % raw.size(), 1, '\x1A');
    const std::int64_t size = 1000 * (1 + static_cast<std::int64_t>(rng() % (round % 3 ? 4 : 20)));
    const std::size_t most = rng() % 2 ? 70 : 5000;
    const std::vector<std::size_t> want = reference_ends(raw, size);
    std::int64_t lone = -1;
    ASSERT_EQ(scanned_ends(raw, size, rng, most, nullptr, &lone), want) << "round " << round;
    ASSERT_EQ(lone, reference_lone_crs(raw)) << "round " << round;
    // The pass that translates as it scans ends the pieces at the same
    // places and gives the text a DOS read and write would.
    std::string text;
    ASSERT_EQ(scanned_ends(raw, size, rng, most, &text, &lone), want) << "round " << round;
    ASSERT_EQ(lone, reference_lone_crs(raw)) << "round " << round;
    ASSERT_TRUE(testing_support::bytes_equal(testing_support::dos_read_write(raw), text))
        << "round " << round;
  }
}

// Lines about and past the chunk length, their ends at every place of a
// 64-byte block, scanned where the fast path takes whole blocks: a line of
// exactly 1022 characters, or 1022 and a multiple more, is cut there, and
// its newline begins the next chunk. Each is followed by a line so long
// that a piece ends inside it, where a count one off moves the end.
TEST(PieceScan, LongLinesEndAtEveryPlaceOfABlock) {
  for (std::size_t length : {1021u, 1022u, 1023u, 1085u, 1086u, 2043u, 2044u, 2045u, 3066u}) {
    for (std::size_t shift = 0; shift < 64; ++shift) {
      for (const char* end : {"\n", "\r\n"}) {
        std::string raw = std::string(shift, 's') + "\n";
        for (int i = 0; i < 4; ++i) raw += std::string(length, 'x') + end + std::string(5000, 'y');
        for (std::int64_t size : {std::int64_t{1500}, std::int64_t{2900}, std::int64_t{4100}}) {
          std::mt19937 rng(static_cast<unsigned>(shift));
          EXPECT_EQ(scanned_ends(raw, size, rng, 100'000), reference_ends(raw, size))
              << "line " << length << ", shifted " << shift << ", size " << size;
        }
      }
    }
  }
}

TEST(PieceScan, CountsOfTheEdgeCases) {
  struct Case {
    std::string raw;
    std::int64_t size;
    std::vector<std::size_t> ends;
  } cases[] = {
      // 1021 characters and LF are one chunk of 1022, counted 1023.
      {std::string(1021, 'a') + "\n" + "b\n", 1023, {1022, 1024}},
      // 1022 characters are a chunk of their own; the LF is the next one.
      {std::string(1022, 'a') + "\n" + "b\n", 1023, {1022, 1025}},
      // CRs count nothing, wherever they are.
      {std::string(500, '\r') + "ab\r\r\n" + std::string(3, '\r'), 4, {505, 508}},
      // A last line without a newline that reaches the size exactly: an
      // empty piece follows.
      {"abc", 4, {3, 3}},
      {"abc", 5, {3}},
      // A Ctrl-Z ends the text, also right after a full piece.
      {"ab\n\x1A"
       "cd\n",
       4,
       {3, 3}},
      {"ab\ncd\x1A\n", 100, {5}},
  };
  for (const auto& c : cases) {
    std::mt19937 rng(1);
    EXPECT_EQ(reference_ends(c.raw, c.size), c.ends) << c.raw.size();
    EXPECT_EQ(scanned_ends(c.raw, c.size, rng, 64), c.ends) << c.raw.size();
  }
}

}  // namespace
}  // namespace chunker
