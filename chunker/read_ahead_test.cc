#include "chunker/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "dos/mem_env.h"
#include "testing/deadline.h"
#include "testing/testing.h"

namespace chunker {
namespace {

using testing_support::Deadline;
using namespace std::chrono_literals;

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

// A file read at offsets that gives at most `most` bytes a call, as a pipe
// or a network file may, and takes its time at the start of every other
// stretch of `slow` bytes, so that the steps of several threads are done
// out of order and the reader catches up with them.
class UnevenFile final : public dos::File {
 public:
  UnevenFile(std::string data, std::size_t most, std::size_t slow = 0)
      : data_(std::move(data)), most_(most), slow_(slow) {}
  std::ptrdiff_t read(char*, std::size_t) override { return -1; }
  std::ptrdiff_t read_at(std::int64_t offset, char* buf, std::size_t n) override {
    const auto at = static_cast<std::size_t>(offset);
    if (at >= data_.size()) return 0;
    if (slow_ > 0 && at % slow_ == 0 && at / slow_ % 2 == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    const std::size_t take = std::min({n, most_, data_.size() - at});
    std::memcpy(buf, data_.data() + at, take);
    return static_cast<std::ptrdiff_t>(take);
  }
  bool write(const char*, std::size_t) override { return false; }
  bool close() override { return true; }

 private:
  std::string data_;
  std::size_t most_;
  std::size_t slow_;
};

// Each short read goes on where the last one ended, within its step.
TEST(ReadAhead, ShortReadsFillTheStepFromWhereTheyEnded) {
  testing_support::Deadline deadline(std::chrono::seconds(20), "ReadAhead short reads");
  for (std::size_t most : {1u, 7u, 333u, 999u}) {
    for (int threads : {0, 1, 3}) {
      UnevenFile file(numbered(20'500), most);
      ReadAhead ahead(file, 1000, 3, threads);
      EXPECT_TRUE(testing_support::bytes_equal(numbered(20'500), read_through(ahead)))
          << most << " " << threads;
      EXPECT_FALSE(ahead.failed());
    }
  }
}

// Steps done out of order by the threads still come to the reader in the
// order of the file: a reader that has caught up waits for the step it
// wants rather than take a later one that is there.
TEST(ReadAhead, StepsDoneOutOfOrderComeInOrder) {
  testing_support::Deadline deadline(std::chrono::seconds(20), "ReadAhead out of order");
  for (int threads : {2, 4}) {
    for (int count : {2, 6}) {
      UnevenFile file(numbered(64'321), 100'000, 1000);
      ReadAhead ahead(file, 1000, count, threads);
      EXPECT_TRUE(testing_support::bytes_equal(numbered(64'321), read_through(ahead)))
          << threads << " " << count;
      EXPECT_FALSE(ahead.failed());
    }
  }
}

TEST(ReadAhead, GivesTheFileInOrderWhateverThreadReadIt) {
  Deadline deadline(10s);
  // Sizes that end inside a step, at a step's end, and an empty file.
  for (std::size_t size : {0, 1, 999, 1000, 1001, 64'000, 64'500}) {
    for (int threads : {0, 1, 2, 4}) {
      deadline.at(std::to_string(size) + " bytes, " + std::to_string(threads) + " threads");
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
  Deadline deadline(10s);
  for (int threads : {0, 1, 3}) {
    deadline.at(std::to_string(threads) + " threads");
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
  Deadline deadline(10s);
  dos::MemEnv env;
  env.put("F", numbered(100'000));
  auto file = env.open_read("F");
  // The threads wait for a free buffer; leaving must wake and end them
  // rather than hang.
  ReadAhead ahead(*file, 1000, 2, 2);
  EXPECT_EQ(ahead.next(), numbered(1000));
}

// What a reading thread throws (no memory) reaches the reader, after the
// steps before it, and ends nothing else: whether the threads that read
// are all there, some, or none.
TEST(ReadAhead, WhatAReadThrowsReachesTheReader) {
  Deadline deadline(10s);
  for (int allowed : {-1, 0, 1}) {
    for (int threads : {0, 1, 3}) {
      deadline.at(std::to_string(threads) + " threads, " + std::to_string(allowed) + " allowed");
      dos::MemEnv env;
      env.put("F", numbered(10'000));
      env.exhaust_memory_at("F", 4500);
      if (allowed >= 0) env.refuse_threads_after(allowed);
      auto file = env.open_read("F");
      ReadAhead ahead(*file, 1000, 4, threads, &env);
      std::string got;
      bool thrown = false;
      try {
        for (std::string_view v; !(v = ahead.next()).empty();) got += v;
      } catch (const std::bad_alloc&) {
        thrown = true;
      }
      EXPECT_TRUE(thrown) << threads << " threads, " << allowed << " allowed";
      EXPECT_EQ(got, numbered(4000)) << threads << " threads, " << allowed << " allowed";
      EXPECT_EQ(env.threads_started(), allowed < 0 ? threads : std::min(threads, allowed));
    }
  }
}

}  // namespace
}  // namespace chunker
