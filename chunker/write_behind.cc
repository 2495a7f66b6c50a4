/*
 * Hands one write at a time to a second thread, or does it inside start() in a single-threaded
 * build. With the thread, start() fills the slot and sets busy_, run() writes and clears it, and
 * wait() sleeps until then. The slot holds a single write, so a caller must wait() between two
 * starts.
 */
#include "chunker/write_behind.h"

namespace chunker {

#ifdef TAVRO_CHUNKER_ONE_THREAD
// Each write is done where it is started, and there is no thread to stop.
WriteBehind::WriteBehind() = default;
WriteBehind::~WriteBehind() = default;
void WriteBehind::run() {}
#else
// thread_ is declared last, so the mutex and flags exist before run() uses them.
WriteBehind::WriteBehind() : thread_([this] { run(); }) {}

WriteBehind::~WriteBehind() {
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
    if (!busy_) return;
    lock.unlock();
    const bool ok = file_->write(data_, size_);
    lock.lock();
    // A failure outlasts later successful writes until finish() clears it.
    if (!ok) failed_ = true;
    busy_ = false;
    changed_.notify_all();
  }
}
#endif

bool WriteBehind::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
  return !failed_;
}

void WriteBehind::start(dos::File& file, const char* data, std::size_t n) {
#ifdef TAVRO_CHUNKER_ONE_THREAD
  if (!file.write(data, n)) failed_ = true;
  return;
#endif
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
  failed_ = false;
  return ok;
}

}  // namespace chunker
