#include "chunker/read_ahead.h"

#include <algorithm>

namespace chunker {

ReadAhead::ReadAhead(dos::File& file, std::size_t step, int count, int threads, dos::Env* env)
    : file_(file), step_(step) {
  for (int i = 0; i < std::max(count, 1); ++i) {
    buffers_.push_back(std::make_unique<Buffer>(step));
    free_.push_back(buffers_.back().get());
  }
#ifdef TAVRO_CHUNKER_ONE_THREAD
  // The reader reads each step itself when it asks for it.
  threads = 0;
#endif
  // The steps go to whichever threads there are: fewer than asked for
  // read the same bytes.
  threads_.reserve(static_cast<std::size_t>(std::max(threads, 0)));
  for (int i = 0; i < threads; ++i) {
    std::thread t;
    auto body = [this] { read_steps(); };
    if (!(env ? env->start_thread(&t, body) : dos::start_host_thread(&t, body))) break;
    threads_.push_back(std::move(t));
  }
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ReadAhead::read_steps() {
  for (;;) {
    Buffer* b;
    std::int64_t step;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || ended_ || !free_.empty(); });
      if (stopping_ || ended_) return;
      b = free_.back();
      free_.pop_back();
      step = next_step_++;
    }
    std::exception_ptr thrown;
    try {
      read_step(b, step);
    } catch (...) {
      thrown = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (thrown) {
        // Out of this thread it would end the process: the reader throws
        // it instead, and no step is read after it.
        if (!thrown_ || step < thrown_step_) {
          thrown_ = thrown;
          thrown_step_ = step;
        }
        ended_ = true;
      } else {
        read_[step] = b;
        if (b->used < step_) ended_ = true;
      }
    }
    changed_.notify_all();
    if (thrown) return;
  }
}

void ReadAhead::read_step(Buffer* b, std::int64_t step) {
  // A whole step, unless the file ends inside it: the next step's thread
  // reads on from where this one's must end.
  const std::int64_t at = step * static_cast<std::int64_t>(step_);
  b->used = 0;
  b->failed = false;
  while (b->used < step_) {
    std::ptrdiff_t got = file_.read_at(at + static_cast<std::int64_t>(b->used),
                                       b->bytes.data() + b->used, step_ - b->used);
    if (got <= 0) {
      b->failed = got < 0;
      break;
    }
    b->used += static_cast<std::size_t>(got);
  }
}

std::string_view ReadAhead::next() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (held_) {
    // A short step was the last, and an error comes after the bytes read
    // before it: the end stays the end.
    if (held_->used < step_ || held_->failed) {
      failed_ = held_->failed;
      return {};
    }
    free_.push_back(held_);
    held_ = nullptr;
    changed_.notify_all();
  }
  if (threads_.empty() && read_.count(wanted_) == 0) {
    Buffer* b = free_.back();
    free_.pop_back();
    read_step(b, next_step_++);
    read_[wanted_] = b;
  }
  // The steps before the one that threw come first.
  changed_.wait(lock,
                [&] { return read_.count(wanted_) != 0 || (thrown_ && wanted_ >= thrown_step_); });
  if (read_.count(wanted_) == 0) std::rethrow_exception(thrown_);
  auto it = read_.find(wanted_++);
  held_ = it->second;
  read_.erase(it);
  if (held_->used == 0) failed_ = held_->failed;
  return std::string_view(held_->bytes.data(), held_->used);
}

}  // namespace chunker
