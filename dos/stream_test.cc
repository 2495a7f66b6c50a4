#include "dos/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dos/mem_env.h"
#include "dos/text_scan.h"
#include "testing/testing.h"

namespace dos {
namespace {

using testing_support::bytes_equal;

std::vector<std::string> lines_of(const std::string& data, std::size_t limit, Mode mode) {
  MemEnv env;
  env.put("IN", data);
  auto r = open_reader(env, "IN", mode);
  std::vector<std::string> lines;
  std::string_view line;
  while (r->read_line(limit, &line)) lines.emplace_back(line);
  EXPECT_FALSE(r->failed());
  return lines;
}

TEST(TextReader, DropsEveryCrAndStopsAtCtrlZ) {
  using L = std::vector<std::string>;
  struct Case {
    std::string in;
    L want;
  } cases[] = {
      {"ab\r\ncd\r\n", {"ab\n", "cd\n"}},
      {"a\rb\r\r\nc", {"ab\n", "c"}},
      {"one\ntwo\x1Athree\n", {"one\n", "two"}},
      {"\x1A\n", {}},
      {"", {}},
      {std::string("n\0l\r\n", 5), {std::string("n\0l\n", 4)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines_of(c.in, 1022, Mode::text), c.want) << testing_support::escape_bytes(c.in);
  }
}

TEST(TextReader, LongLineArrivesInPiecesOfTheLimit) {
  std::string line(3000, 'x');
  auto pieces = lines_of(line + "\r\n", 1022, Mode::text);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].size(), 1022u);
  EXPECT_EQ(pieces[1].size(), 1022u);
  EXPECT_EQ(pieces[2], std::string(956, 'x') + "\n");
  // A line of exactly the limit comes whole, and its newline alone after it.
  auto exact = lines_of(std::string(126, 'y') + "\n", 126, Mode::text);
  EXPECT_EQ(exact, (std::vector<std::string>{std::string(126, 'y'), "\n"}));
}

TEST(TextReader, LinesAcrossBlockBoundariesComeWhole) {
  // Lines of varying length with CR LF ends over several buffer blocks.
  std::string in, want;
  for (int i = 0; i < 40000; ++i) {
    std::string line(static_cast<std::size_t>(i * 7 % 113), static_cast<char>('a' + i % 26));
    in += line + "\r\n";
    want += line + "\n";
  }
  std::string got;
  for (const auto& l : lines_of(in, 1022, Mode::text)) got += l;
  EXPECT_TRUE(bytes_equal(want, got));
}

TEST(TextReader, EndAtCtrlZHoldsOverLaterBlocks) {
  // The Ctrl-Z falls in the first block; three more blocks follow it, which
  // no read may bring back, whichever way the text is taken.
  const std::string in = "abc\n\x1A" + std::string(3u << 20, 'x') + "\n";
  EXPECT_EQ(lines_of(in, 1022, Mode::text), std::vector<std::string>{"abc\n"});
  MemEnv env;
  env.put("IN", in);
  auto r = open_reader(env, "IN", Mode::text);
  EXPECT_EQ(r->peek(2u << 20), "abc\n");
  EXPECT_TRUE(r->exhausted());
  std::string all(16, '\0');
  EXPECT_EQ(r->read(all.data(), all.size()), 4u);
  EXPECT_EQ(r->get(), -1);
  EXPECT_TRUE(r->peek(1).empty());
}

// A refill that comes after part of a line was kept at the buffer's front
// looks for the Ctrl-Z in the new bytes only, and in all of them: one in
// the last bytes of that read, as far in as the kept part is long, still
// ends the text.
TEST(TextReader, ACtrlZAtTheEndOfARefillAfterAKeptPartEndsTheText) {
  constexpr std::size_t kBlock = 1u << 20;
  std::string lines;
  while (lines.size() < 3 * kBlock) lines += std::string(1000, 'a') + "\n";
  // Lines of 1001 bytes: the first block ends 529 bytes into a line.
  const std::size_t kept = kBlock % 1001;
  for (std::size_t back :
       {std::size_t{1}, std::size_t{100}, kept - 1, kept, kept + 1, std::size_t{5000}}) {
    const std::size_t at = 2 * kBlock - kept - back;
    SCOPED_TRACE("Ctrl-Z " + std::to_string(back) + " bytes before the second read's end");
    std::string in = lines;
    in[at] = '\x1A';
    std::string got;
    for (const auto& l : lines_of(in, 1022, Mode::text)) got += l;
    EXPECT_TRUE(bytes_equal(in.substr(0, at), got));
  }
}

TEST(BinaryReader, KeepsCrAndCtrlZ) {
  std::string data("a\r\n\x1A\0z", 6);
  MemEnv env;
  env.put("B", data);
  auto r = open_reader(env, "B", Mode::binary);
  char buf[16];
  EXPECT_EQ(r->read(buf, sizeof buf), 6u);
  EXPECT_EQ(std::string(buf, 6), data);
  EXPECT_EQ(r->get(), -1);
}

// A file that hands out its bytes a few at a time, as a pipe or a slow
// network file does: every refill of the reader is partial.
class TrickleFile final : public File {
 public:
  TrickleFile(std::string data, std::size_t most, std::vector<std::size_t>* asks = nullptr)
      : data_(std::move(data)), most_(most), asks_(asks) {}
  std::ptrdiff_t read(char* buf, std::size_t n) override {
    if (asks_) asks_->push_back(n);
    std::size_t take = std::min({n, most_, data_.size() - pos_});
    std::memcpy(buf, data_.data() + pos_, take);
    pos_ += take;
    return static_cast<std::ptrdiff_t>(take);
  }
  bool write(const char*, std::size_t) override { return false; }
  bool close() override { return true; }

 private:
  std::string data_;
  std::size_t most_;
  std::vector<std::size_t>* asks_;
  std::size_t pos_ = 0;
};

// Binary reads of every size, crossing refills at every offset: each read
// returns exactly the bytes asked for, from exactly where the last one
// ended, and the next byte after them.
TEST(BinaryReader, ReadsAcrossRefillsGiveEachByteOnceInOrder) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>((i * 7 + i / 251) & 0xFF);
  for (std::size_t most : {1u, 3u, 64u, 1000u, 4096u, 70000u}) {
    for (std::size_t step : {1u, 2u, 5u, 31u, 512u, 4999u}) {
      SCOPED_TRACE("reads of " + std::to_string(step) + " from a file that gives " +
                   std::to_string(most));
      Reader r(std::make_unique<TrickleFile>(data, most), Mode::binary);
      std::string got;
      std::vector<char> buf(step + 8, '\x55');
      for (;;) {
        std::size_t n = r.read(buf.data(), step);
        ASSERT_LE(n, step);
        // Nothing is written past what the read returns.
        ASSERT_EQ(buf[step], '\x55');
        got.append(buf.data(), n);
        if (n < step) break;
        int c = r.get();
        if (c < 0) break;
        got += static_cast<char>(c);
      }
      EXPECT_TRUE(bytes_equal(data, got));
      EXPECT_FALSE(r.failed());
    }
  }
}

// The reader moves a file in blocks of 1 MiB, however long the file: its
// memory stays flat. Only a look ahead of more than a block (peek) makes the
// buffer grow, and then it holds all that was asked for.
TEST(Reader, ReadsInBlocksOfOneMebibyte) {
  constexpr std::size_t kMiB = 1024 * 1024;
  const std::string data = std::string(3 * kMiB + 5, 'x');
  std::vector<std::size_t> asks;
  {
    Reader r(std::make_unique<TrickleFile>(data, SIZE_MAX, &asks), Mode::binary);
    std::vector<char> buf(1000);
    std::size_t total = 0;
    while (std::size_t n = r.read(buf.data(), buf.size())) total += n;
    EXPECT_EQ(total, data.size());
  }
  ASSERT_FALSE(asks.empty());
  EXPECT_EQ(*std::max_element(asks.begin(), asks.end()), kMiB);
  EXPECT_EQ(asks.size(), 5u) << "four blocks and the end";

  Reader r(std::make_unique<TrickleFile>(data, SIZE_MAX), Mode::binary);
  EXPECT_GE(r.peek(kMiB + kMiB / 2).size(), kMiB + kMiB / 2);
  EXPECT_GE(r.peek(2 * kMiB + 7).size(), 2 * kMiB + 7);
  r.consume(2 * kMiB + 7);
  std::vector<char> rest(kMiB + 100);
  EXPECT_EQ(r.read(rest.data(), rest.size()), kMiB - 2);
}

TEST(Reader, ReadErrorIsNotTheEnd) {
  MemEnv env;
  env.put("IN", std::string(1000, 'a') + "\n" + std::string(1000, 'b') + "\n");
  env.fail_reads("IN", 500);
  auto r = open_reader(env, "IN", Mode::text);
  std::string_view line;
  ASSERT_TRUE(r->read_line(1022, &line));  // what arrived before the error
  EXPECT_EQ(line.size(), 500u);
  EXPECT_FALSE(r->read_line(1022, &line));
  EXPECT_TRUE(r->failed());

  // A chunk of the full limit is given as soon as it has arrived: the read
  // after it, which may wait at a console or fail, is for the next call.
  env.put("LONG", std::string(3000, 'c'));
  env.fail_reads("LONG", 1022);
  r = open_reader(env, "LONG", Mode::text);
  ASSERT_TRUE(r->read_line(1022, &line));
  EXPECT_EQ(line.size(), 1022u);
  EXPECT_FALSE(r->failed());
  EXPECT_FALSE(r->read_line(1022, &line));
  EXPECT_TRUE(r->failed());
}

TEST(TextWriter, EveryLfBecomesCrLf) {
  MemEnv env;
  auto w = open_writer(env, "OUT", Mode::text);
  ASSERT_TRUE(w->write("a\nb"));
  ASSERT_TRUE(w->write(std::string("\n\n\0\r", 4)));
  ASSERT_TRUE(w->close());
  EXPECT_TRUE(bytes_equal(std::string("a\r\nb\r\n\r\n\0\r", 10), *env.get("OUT")));
}

TEST(TextWriter, LargeWritesAreTranslatedWhole) {
  std::string text;
  for (int i = 0; i < 100000; ++i)
    text += std::string(static_cast<std::size_t>(i % 50), 'q') + "\n";
  MemEnv env;
  auto w = open_writer(env, "OUT", Mode::text);
  ASSERT_TRUE(w->write(text));
  ASSERT_TRUE(w->close());
  EXPECT_TRUE(bytes_equal(testing_support::dos_text(text), *env.get("OUT")));
}

// A line end is two bytes: one that arrives with the buffer full, or one
// byte short of full, must not put them past its end.
TEST(TextWriter, LineEndAtTheBufferEdge) {
  constexpr std::size_t kBlock = 1u << 20;
  for (std::size_t fill : {kBlock - 2, kBlock - 1, kBlock}) {
    SCOPED_TRACE(fill);
    MemEnv env;
    auto w = open_writer(env, "OUT", Mode::text);
    ASSERT_TRUE(w->write(std::string(fill, 'a')));
    ASSERT_TRUE(w->write("\nb\n"));
    EXPECT_LE(w->buffered(), w->capacity());
    ASSERT_TRUE(w->close());
    EXPECT_TRUE(bytes_equal(std::string(fill, 'a') + "\r\nb\r\n", *env.get("OUT")));
  }
}

// reserve(n) hands out raw room that copy_line overshoots by kOvercopy:
// whatever the buffer holds already, n plus that slack must fit.
TEST(Writer, ReserveLeavesRoomForTheOvercopyAtEveryFill) {
  constexpr std::size_t kBlock = 1u << 20;
  const std::size_t fills[] = {0,
                               1,
                               kBlock / 2,
                               kBlock - 2 * kOvercopy - 1,
                               kBlock - kOvercopy - 1,
                               kBlock - kOvercopy,
                               kBlock - 1,
                               kBlock};
  const std::size_t wants[] = {
      0, 1, 2 * 1022, kBlock - kOvercopy, kBlock - kOvercopy + 1, kBlock, 3 * kBlock};
  for (std::size_t fill : fills) {
    for (std::size_t n : wants) {
      SCOPED_TRACE(::testing::Message() << "fill " << fill << ", n " << n);
      MemEnv env;
      auto w = open_writer(env, "OUT", Mode::binary);
      ASSERT_TRUE(w->write(std::string(fill, 'f')));
      char* room = w->reserve(n);
      ASSERT_LE(w->buffered(), w->capacity());
      ASSERT_GE(w->capacity() - w->buffered(), n + kOvercopy);
      std::memset(room, 'r', n + kOvercopy);
      w->commit(n);
      ASSERT_TRUE(w->close());
      // What was queued before the reserve comes out before the new bytes.
      const std::string out = *env.get("OUT");
      ASSERT_EQ(out.size(), fill + n);
      EXPECT_EQ(out.find_first_not_of('f'), fill == out.size() ? std::string::npos : fill);
      EXPECT_EQ(out.find_first_not_of('r', fill), std::string::npos);
    }
  }
}

TEST(Writer, FullDiskFailsTheWriteOrTheClose) {
  {
    // The failure shows when the buffer goes out, at the latest at close.
    MemEnv env;
    env.set_space(3);
    auto w = open_writer(env, "OUT", Mode::binary);
    EXPECT_TRUE(w->write("hello"));
    EXPECT_FALSE(w->close());
    EXPECT_EQ(*env.get("OUT"), "hel");
  }
  {
    MemEnv env;
    env.set_space(10);
    auto w = open_writer(env, "OUT", Mode::binary);
    bool ok = true;
    // Far more than the buffer holds, so that writes reach the disk.
    for (int i = 0; i < 8000 && ok; ++i) ok = w->write(std::string(1000, 'x'));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(w->write("more"));  // sticky
    EXPECT_FALSE(w->close());
  }
  {
    MemEnv env;
    env.fail_closes(true);
    auto w = open_writer(env, "OUT", Mode::binary);
    EXPECT_TRUE(w->write("x"));
    EXPECT_FALSE(w->close());
  }
}

}  // namespace
}  // namespace dos
