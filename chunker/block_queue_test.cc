#include "chunker/block_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dos/console.h"
#include "dos/mem_env.h"
#include "testing/deadline.h"

namespace chunker {
namespace {

using testing_support::Deadline;
using namespace std::chrono_literals;

// Any test of this program may wait on threads: none waits past a minute
// (times the build's slowdown) without failing and saying which it was.
[[maybe_unused]] const bool kEachTestHasADeadline = Deadline::for_each_test(60s);

// Far more blocks than the queue holds, from one thread to another: each
// arrives once, in the order sent, and is handed out again cleared.
TEST(BlockQueue, BlocksGoRoundInTheOrderSent) {
  Deadline deadline(10s, "2 blocks, 2000 sent");
  BlockQueue queue(2, 16);
  std::vector<std::string> seen;
  std::thread writer([&] {
    while (Block* b = queue.take_sent()) {
      seen.push_back(b->before);
      const bool last = b->last;
      queue.give_back(b);
      if (last) break;
    }
  });
  bool cleared = true;
  for (int i = 0; i < 2000; ++i) {
    Block* b = queue.take_free();
    if (!b) {
      ADD_FAILURE() << "no free block for block " << i;
      queue.abandon();
      break;
    }
    cleared =
        cleared && b->used == 0 && b->before.empty() && b->opens.empty() && !b->closes && !b->last;
    b->before = std::to_string(i);
    b->opens = "X";
    b->used = 3;
    b->closes = true;
    b->last = i == 1999;
    queue.send(b);
  }
  writer.join();
  EXPECT_TRUE(cleared);
  ASSERT_EQ(seen.size(), 2000u);
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(seen[i], std::to_string(i));
}

// Each side that waits is woken by the other side's giving up: the reader
// waiting for a free block by the writer's stop, the writer waiting for a
// block by the reader's abandon, which still lets the blocks sent before it
// through.
TEST(BlockQueue, AStopOrAnAbandonWakesTheSideThatWaits) {
  Deadline deadline(10s);
  {
    deadline.at("the reader waits for a free block");
    BlockQueue queue(1, 16);
    Block* only = queue.take_free();
    ASSERT_NE(only, nullptr);
    std::thread writer([&] {
      std::this_thread::sleep_for(20ms);
      queue.stop();
    });
    EXPECT_EQ(queue.take_free(), nullptr);
    writer.join();
    queue.give_back(only);
    EXPECT_EQ(queue.take_free(), nullptr) << "a free block after the stop";
  }
  {
    deadline.at("the writer waits for a block");
    BlockQueue queue(2, 16);
    Block* sent = queue.take_free();
    ASSERT_NE(sent, nullptr);
    sent->before = "sent";
    queue.send(sent);
    Block* first = nullptr;
    Block* second = sent;
    std::thread writer([&] {
      first = queue.take_sent();
      second = queue.take_sent();
    });
    std::this_thread::sleep_for(20ms);
    queue.abandon();
    writer.join();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->before, "sent");
    EXPECT_EQ(second, nullptr);
  }
}

bool open_memory_file(void* context, const std::string& name, Output& out) {
  out.file = static_cast<dos::Env*>(context)->open_write(name);
  out.name = name;
  return out.file != nullptr;
}

// With no writing thread, a reader that needs a block back has the writer
// carry out what was sent, on its own thread: the same lines, in the same
// order, and the same file.
TEST(BlockQueue, WithoutAWritingThreadTheReaderWritesInPlace) {
  Deadline deadline(10s);
  dos::MemEnv env;
  dos::StringConsole console;
  BlockQueue queue(2, 16);
  Output out;
  BlockWriter writer(env, console, queue, out, open_memory_file, &env);
  queue.write_in_place(&writer);
  std::string expected_text, expected_lines;
  for (int i = 0; i < 50; ++i) {
    deadline.at("block " + std::to_string(i));
    Block* b = queue.take_free();
    ASSERT_NE(b, nullptr) << i;
    const std::string bytes = "b" + std::to_string(i) + ";";
    bytes.copy(b->data.data(), bytes.size());
    b->used = bytes.size();
    b->before = "line " + std::to_string(i) + "\n";
    if (i == 0) b->opens = "OUT";
    b->closes = b->last = i == 49;
    expected_text += bytes;
    expected_lines += b->before;
    queue.send(b);
    // Two blocks out at most: the third take carried out the first.
    if (i >= 2) {
      EXPECT_TRUE(console.out_text().starts_with("line 0\n")) << i;
    }
  }
  deadline.at("the blocks left");
  while (writer.step()) {
  }
  EXPECT_EQ(writer.written(), Written::all);
  EXPECT_EQ(console.out_text(), expected_lines);
  EXPECT_EQ(env.get("OUT"), expected_text);
}

}  // namespace
}  // namespace chunker
