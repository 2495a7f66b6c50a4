// A thread that writes a piece's text while the thread that owns it reads
// and translates the next stretch: the write into the page cache costs as
// much as the read and the translation together, and one after the other
// they take twice as long as side by side.
#ifndef CHUNKER_WRITE_BEHIND_H_
#define CHUNKER_WRITE_BEHIND_H_

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>

#include "dos/env.h"

namespace chunker {

class WriteBehind {
 public:
  // Starts the writing thread through env; where none can be started, each
  // write is done in place, when it is started, with the same result.
  explicit WriteBehind(dos::Env& env);
  // The same, with the host's threads.
  WriteBehind();
  // Waits for the write in progress, then stops the thread.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Waits for the write in progress. False when a write since the last
  // finish() failed. What a write threw on the thread (no memory) is thrown
  // here, once.
  bool wait();

  // Starts writing n bytes of data to file, once wait() has said the last
  // write is done. The bytes and the file must stay as they are until the
  // next wait(). Without the thread the write is done here, and what it
  // throws is thrown here.
  void start(dos::File& file, const char* data, std::size_t n);

  // wait(), after which the next write starts afresh.
  bool finish();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  dos::File* file_ = nullptr;  // the write to do, while busy_
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool busy_ = false;
  bool failed_ = false;
  bool stopping_ = false;
  std::exception_ptr thrown_;
  // None in a build with TAVRO_CHUNKER_ONE_THREAD (see block_queue.h), or
  // where none could be started: the writes are done as they are started.
  std::thread thread_;
};

}  // namespace chunker

#endif  // CHUNKER_WRITE_BEHIND_H_
