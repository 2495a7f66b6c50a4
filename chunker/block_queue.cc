/*
 * Passes a fixed set of blocks between a reading side that fills them and a writer that carries
 * them out, under one mutex and condition variable. A block goes from take_free() to send(), then
 * through step(), which hands it back for reuse. A failed or interrupted step stops the queue,
 * which ends the reading side at its next take_free().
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
  // Both blocks are sent when none is free: the writer frees the first.
  while (in_place_ && !stopped_ && free_.empty()) {
    // step() locks this same mutex in take_sent() and give_back(), so holding it here would
    // deadlock.
    lock.unlock();
    in_place_->step();
    lock.lock();
  }
  changed_.wait(lock, [&] { return stopped_ || !free_.empty(); });
  // Tested before the free list: after a stop, even a free block is refused.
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
  changed_.wait(lock, [&] { return !sent_.empty() || abandoned_; });
  // Blocks sent before abandon() are still handed out; nullptr comes only when none is left.
  if (sent_.empty()) return nullptr;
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

void BlockQueue::abandon() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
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
  BlockWriter writer(env, console, queue, out, open, context);
  while (writer.step()) {
  }
  return writer.written();
}

bool BlockWriter::step() {
  if (ended_) return false;
  Block* b = queue_.take_sent();
  if (!b) return end(Written::failed);
  if (env_.interrupted()) {
    queue_.stop();
    return end(Written::interrupted);
  }
  if (!b->before.empty()) console_.out(b->before);
  if (!b->opens.empty() && !open_(context_, b->opens, out_)) {
    queue_.stop();
    return end(env_.interrupted() ? Written::interrupted : Written::failed);
  }
  // An empty block skips the write, so one that only prints needs no open file.
  bool ok = b->used == 0 || out_.file->write(b->data.data(), b->used);
  if (ok && b->closes) {
    ok = out_.file->close();
    out_.file.reset();
  }
  if (!ok) {
    queue_.stop();
    if (env_.interrupted()) return end(Written::interrupted);
    console_.out("ERROR: could not write to '" + out_.name + "'");
    return end(Written::failed);
  }
  // Read before give_back(), after which the reading side may reset the block.
  const bool last = b->last;
  queue_.give_back(b);
  return last ? end(Written::all) : true;
}

}  // namespace chunker
