#include "dos/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/mem_env.h"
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
