#include "chunker/read_ahead.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/mem_env.h"

namespace chunker {
namespace {

std::string numbered(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; s.size() < n; ++i) s += std::to_string(i) + ' ';
  s.resize(n);
  return s;
}

// Everything the reader is given, in the order of the file.
std::string read_through(ReadAhead& ahead) {
  std::string got;
  for (std::string_view v; !(v = ahead.next()).empty();) got += v;
  EXPECT_TRUE(ahead.next().empty()) << "the end stays the end";
  return got;
}

TEST(ReadAhead, GivesTheFileInOrderWhateverThreadReadIt) {
  // Sizes that end inside a step, at a step's end, and an empty file.
  for (std::size_t size : {0, 1, 999, 1000, 1001, 64'000, 64'500}) {
    for (int threads : {0, 1, 2, 4}) {
      dos::MemEnv env;
      env.put("F", numbered(size));
      auto file = env.open_read("F");
      ReadAhead ahead(*file, 1000, 3, threads);
      EXPECT_EQ(read_through(ahead), numbered(size)) << size << " " << threads;
      EXPECT_FALSE(ahead.failed());
    }
  }
}

TEST(ReadAhead, AReadErrorEndsTheFileThere) {
  for (int threads : {0, 1, 3}) {
    dos::MemEnv env;
    env.put("F", numbered(10'000));
    env.fail_reads("F", 4500);
    auto file = env.open_read("F");
    ReadAhead ahead(*file, 1000, 4, threads);
    // Every byte read before the error, as a single reader would get them.
    EXPECT_EQ(read_through(ahead), numbered(4500));
    EXPECT_TRUE(ahead.failed());
  }
}

TEST(ReadAhead, StopsWhenTheReaderLeavesEarly) {
  dos::MemEnv env;
  env.put("F", numbered(100'000));
  auto file = env.open_read("F");
  // The threads wait for a free buffer; leaving must wake and end them
  // rather than hang.
  ReadAhead ahead(*file, 1000, 2, 2);
  EXPECT_EQ(ahead.next(), numbered(1000));
}

}  // namespace
}  // namespace chunker
