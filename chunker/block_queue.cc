/*
 * Passes blocks between a reading and a writing thread. The queue owns the blocks, and bare
 * pointers circulate: take_free(), send(), take_sent(), then give_back(). One mutex guards both
 * lists and the stop flag, and one condition variable serves the waits of both sides.
 * write_blocks() ends at the block marked last, or calls stop() so that a reader waiting for a
 * free block wakes and gets nullptr.
 */
#include "chunker/block_queue.h"

namespace chunker {

BlockQueue::BlockQueue(int count, std::size_t capacity) {
  for (int i = 0; i < count; ++i) {
    blocks_.push_back(std::make_unique<Block>(capacity));
    free_.push_back(blocks_.back().get());
  }
}

Block* BlockQueue::take_free() {
  std::unique_lock<std::mutex> lock(mutex_);
#ifdef TAVRO_CHUNKER_ONE_THREAD
  // The reading side runs to its end before the writing side starts, on the
  // same thread: a wait for a block given back would never end.
  if (!stopped_ && free_.empty()) {
    blocks_.push_back(std::make_unique<Block>(blocks_.front()->capacity));
    free_.push_back(blocks_.back().get());
  }
#endif
  changed_.wait(lock, [&] { return stopped_ || !free_.empty(); });
  if (stopped_) return nullptr;
  Block* b = free_.front();
  free_.pop_front();
  b->reset();
  return b;
}

void BlockQueue::send(Block* block) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back(block);
  }
  changed_.notify_all();
}

Block* BlockQueue::take_sent() {
  std::unique_lock<std::mutex> lock(mutex_);
  // stop() does not end this wait, only a sent block does, so the reading side must finish with a
  // block marked last.
  changed_.wait(lock, [&] { return !sent_.empty(); });
  Block* b = sent_.front();
  sent_.pop_front();
  return b;
}

void BlockQueue::give_back(Block* block) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(block);
  }
  changed_.notify_all();
}

void BlockQueue::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

Written write_blocks(dos::Env& env, dos::Console& console, BlockQueue& queue, Output& out,
                     OpenFile open, void* context) {
  for (;;) {
    Block* b = queue.take_sent();
    if (env.interrupted()) {
      queue.stop();
      return Written::interrupted;
    }
    if (!b->before.empty()) console.out(b->before);
    if (!b->opens.empty() && !open(context, b->opens, out)) {
      queue.stop();
      return env.interrupted() ? Written::interrupted : Written::failed;
    }
    // A block without bytes skips the write, so it can carry just a message, a close or the end
    // mark.
    bool ok = b->used == 0 || out.file->write(b->data.data(), b->used);
    if (ok && b->closes) {
      ok = out.file->close();
      out.file.reset();
    }
    if (!ok) {
      queue.stop();
      if (env.interrupted()) return Written::interrupted;
      console.out("ERROR: could not write to '" + out.name + "'");
      return Written::failed;
    }
    // Copied before give_back(), after which the reading side may reset the block at once.
    bool last = b->last;
    queue.give_back(b);
    if (last) return Written::all;
  }
}

}  // namespace chunker
