// Threads that read a file ahead of its one reader, into a few buffers that
// go round: fetching the bytes from memory is the slow part of a split's
// scan, and one thread alone fetches them at a fraction of the speed that
// several reach together.
#ifndef CHUNKER_READ_AHEAD_H_
#define CHUNKER_READ_AHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "dos/env.h"
#include "dos/stream.h"
#include "dos/text_scan.h"

namespace chunker {

class ReadAhead {
 public:
  // Reads `file` from its start in steps of `step` bytes, with `threads`
  // threads started through env (the host's without one), at most `count`
  // steps ahead of the reader; with no threads, or none that could be
  // started, the reader reads each step as it asks for it.
  ReadAhead(dos::File& file, std::size_t step, int count, int threads, dos::Env* env = nullptr);
  // Stops the reading threads wherever they are.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next step's bytes, in the order of the file, with dos::kOvercopy
  // readable bytes after them, valid until the next call; empty at the end of the file and after a
  // read error, which failed() then tells. The bytes read before an error come first. What a read
  // threw on a reading thread (no memory) is thrown here.
  std::string_view next();
  bool failed() const { return failed_; }

 private:
  struct Buffer {
    // Room after the bytes, for the copy of the lines that moves whole
    // blocks past their end.
    explicit Buffer(std::size_t n) : bytes(n + dos::kOvercopy) {}
    dos::Bytes bytes;
    std::size_t used = 0;
    bool failed = false;
  };
  void read_steps();
  void read_step(Buffer* b, std::int64_t step);

  dos::File& file_;
  const std::size_t step_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  std::vector<Buffer*> free_;
  std::map<std::int64_t, Buffer*> read_;  // by step number
  std::int64_t next_step_ = 0;            // the next a thread reads
  std::int64_t wanted_ = 0;               // the next the reader takes
  bool ended_ = false;                    // a step met the end or an error
  Buffer* held_ = nullptr;                // the one the reader looks at
  bool stopping_ = false;
  std::exception_ptr thrown_;  // by a reading thread, for the reader
  std::int64_t thrown_step_ = 0;
  bool failed_ = false;  // the reader's own, set by next()
  std::vector<std::thread> threads_;
};

}  // namespace chunker

#endif  // CHUNKER_READ_AHEAD_H_
