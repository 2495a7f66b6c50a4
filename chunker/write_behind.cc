/*
 * Passes one write at a time from the owner's thread to a writing thread, through a single slot
 * guarded by mutex_. start() fills the slot and sets busy_, run() does the write and clears busy_,
 * and wait() blocks until then and reports. With no thread, start() writes in place and only
 * failed_ carries the result on.
 */
#include "chunker/write_behind.h"

#include <utility>

namespace chunker {
WriteBehind::WriteBehind(dos::Env& env) {
#ifndef TAVRO_CHUNKER_ONE_THREAD
  env.start_thread(&thread_, [this] { run(); });
#else
  (void)env;
#endif
}

WriteBehind::WriteBehind() {
#ifndef TAVRO_CHUNKER_ONE_THREAD
  dos::start_host_thread(&thread_, [this] { run(); });
#endif
}

WriteBehind::~WriteBehind() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WriteBehind::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return busy_ || stopping_; });
    // Tests busy_ and not stopping_, so a write already handed over is done before the thread
    // ends.
    if (!busy_) return;
    lock.unlock();
    bool ok = false;
    std::exception_ptr thrown;
    try {
      ok = file_->write(data_, size_);
    } catch (...) {
      // Handed to the owner's thread: out of this one it would end the
      // process.
      thrown = std::current_exception();
    }
    lock.lock();
    // Set but not cleared here, so a later good write cannot hide an earlier failure.
    if (!ok) failed_ = true;
    if (thrown) thrown_ = thrown;
    busy_ = false;
    changed_.notify_all();
  }
}

bool WriteBehind::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  return !failed_;
}

void WriteBehind::start(dos::File& file, const char* data, std::size_t n) {
  if (!thread_.joinable()) {
    // A write that throws has not been done either.
    const bool failed_before = failed_;
    failed_ = true;
    if (file.write(data, n)) failed_ = failed_before;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = &file;
    data_ = data;
    size_ = n;
    busy_ = true;
  }
  changed_.notify_all();
}

bool WriteBehind::finish() {
  const bool ok = wait();
  std::lock_guard<std::mutex> lock(mutex_);
  // Not reached when wait() throws: failed_ then stays set until another finish().
  failed_ = false;
  return ok;
}

}  // namespace chunker
