#include "chunker/write_behind.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "dos/mem_env.h"
#include "testing/deadline.h"

namespace chunker {
namespace {

using testing_support::Deadline;
using namespace std::chrono_literals;

// A file whose writes throw, as an allocation in a write may.
class ThrowingFile final : public dos::File {
 public:
  std::ptrdiff_t read(char*, std::size_t) override { return -1; }
  bool write(const char*, std::size_t) override { throw std::bad_alloc(); }
  bool close() override { return true; }
};

// Writes the texts one after another, each started once the one before is
// done, from two buffers that take turns, as the pool does.
bool write_all(WriteBehind& w, dos::File& f, const std::vector<std::string>& texts) {
  std::string buffers[2];
  bool ok = true;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ok = w.wait() && ok;
    buffers[i % 2] = texts[i];
    w.start(f, buffers[i % 2].data(), buffers[i % 2].size());
  }
  return w.finish() && ok;
}

TEST(WriteBehind, WritesInTheOrderStartedWithItsThreadOrWithout) {
  Deadline deadline(10s);
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i) texts.push_back(std::string(1 + i * 7 % 300, char('a' + i % 26)));
  std::string all;
  for (const std::string& t : texts) all += t;
  for (int allowed : {-1, 0}) {
    deadline.at(allowed < 0 ? "with its thread" : "without");
    dos::MemEnv env;
    if (allowed >= 0) env.refuse_threads_after(allowed);
    {
      WriteBehind w(env);
      auto f = env.open_write("P");
      EXPECT_TRUE(write_all(w, *f, texts));
      EXPECT_TRUE(f->close());
    }
    EXPECT_EQ(env.get("P"), all) << allowed;
    EXPECT_EQ(env.threads_started(), allowed < 0 ? 1 : 0);
  }
}

TEST(WriteBehind, AFailedWriteIsToldUntilFinish) {
  Deadline deadline(10s);
  for (int allowed : {-1, 0}) {
    deadline.at(allowed < 0 ? "with its thread" : "without");
    dos::MemEnv env;
    if (allowed >= 0) env.refuse_threads_after(allowed);
    env.fail_writes("P", 150);
    WriteBehind w(env);
    auto f = env.open_write("P");
    const std::string text(100, 'x');
    w.start(*f, text.data(), text.size());
    EXPECT_TRUE(w.wait());
    w.start(*f, text.data(), text.size());
    // Told by every wait of this round, and by its finish, which ends it.
    EXPECT_FALSE(w.wait());
    EXPECT_FALSE(w.wait());
    EXPECT_FALSE(w.finish());
    EXPECT_TRUE(w.wait());
    auto g = env.open_write("Q");
    w.start(*g, text.data(), text.size());
    EXPECT_TRUE(w.finish());
    EXPECT_EQ(env.get("Q"), text);
  }
}

TEST(WriteBehind, WhatAWriteThrowsReachesTheOwnersThreadOnce) {
  Deadline deadline(10s);
  ThrowingFile bad;
  const std::string text(100, 'x');
  {
    deadline.at("with its thread");
    dos::MemEnv env;
    WriteBehind w(env);
    w.start(bad, text.data(), text.size());
    EXPECT_THROW(w.wait(), std::bad_alloc);
    // Thrown once, and a failed write until finish(); the writer goes on.
    EXPECT_FALSE(w.finish());
    auto f = env.open_write("P");
    w.start(*f, text.data(), text.size());
    EXPECT_TRUE(w.finish());
    EXPECT_EQ(env.get("P"), text);
  }
  {
    deadline.at("without");
    dos::MemEnv env;
    env.refuse_threads_after(0);
    WriteBehind w(env);
    // In place the write is done by start() itself.
    EXPECT_THROW(w.start(bad, text.data(), text.size()), std::bad_alloc);
    EXPECT_FALSE(w.finish());
    auto f = env.open_write("P");
    w.start(*f, text.data(), text.size());
    EXPECT_TRUE(w.finish());
    EXPECT_EQ(env.get("P"), text);
  }
}

}  // namespace
}  // namespace chunker
