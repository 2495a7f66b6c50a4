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
  if (inline_writer_) inline_writer_->write_sent();
}

Block* BlockQueue::take_sent() {
  std::unique_lock<std::mutex> lock(mutex_);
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

Writer::Step Writer::write(Block* b) {
  if (!b->before.empty()) console_.out(b->before);
  if (!b->opens.empty() && !open_(context_, b->opens, out_)) {
    queue_.stop();
    return Step::stopped;
  }
  bool ok = b->used == 0 || out_.file->write(b->data.data(), b->used);
  if (ok && b->closes) {
    ok = out_.file->close();
    out_.file.reset();
  }
  if (!ok) {
    console_.out("ERROR: could not write to '" + out_.name + "'");
    queue_.stop();
    return Step::stopped;
  }
  bool last = b->last;
  queue_.give_back(b);
  return last ? Step::last : Step::more;
}

// In turns with the reading side: the blocks sent so far, until the last.
void Writer::write_sent() {
  for (;;) {
    Block* b = nullptr;
    {
      std::lock_guard<std::mutex> lock(queue_.mutex_);
      if (queue_.sent_.empty()) return;
      b = queue_.sent_.front();
      queue_.sent_.pop_front();
    }
    if ((ended_ = write(b)) != Step::more) {
      queue_.inline_writer_ = nullptr;
      return;
    }
  }
}

Writer::Writer(dos::Console& console, BlockQueue& queue, Output& out, OpenFile open, void* context)
    : console_(console), queue_(queue), out_(out), open_(open), context_(context) {
#ifdef TAVRO_CHUNKER_ONE_THREAD
  queue_.inline_writer_ = this;
#else
  thread_ = std::thread([this] {
    while ((ended_ = write(queue_.take_sent())) == Step::more) {
    }
  });
#endif
}

bool Writer::join() {
  if (thread_.joinable()) thread_.join();
  return ended_ == Step::last;
}

}  // namespace chunker
