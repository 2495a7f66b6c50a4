// The hand-over between the two threads of a split or merge: one reads and
// translates the text into blocks, the other writes them out, so that the
// work of each overlaps the other's. A small fixed set of blocks goes round
// and round, which keeps the memory flat whatever the file size.
#ifndef CHUNKER_BLOCK_QUEUE_H_
#define CHUNKER_BLOCK_QUEUE_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/env.h"
#include "dos/stream.h"
#include "dos/text_scan.h"

namespace chunker {

// What the writer is to do with one block, in order: print `before`, open
// the file `opens` names (when not empty), write the bytes, close the file
// (`closes`); `last` ends the writer.
struct Block {
  explicit Block(std::size_t bytes) : data(bytes + dos::kOvercopy), capacity(bytes) {}

  // Ready for new bytes, every instruction cleared.
  void reset() {
    used = 0;
    before.clear();
    opens.clear();
    closes = last = false;
  }
  // Room left for bytes; copy_line may write dos::kOvercopy bytes past it.
  std::size_t room() const { return capacity - used; }
  char* end() { return data.data() + used; }

  dos::Bytes data;
  std::size_t capacity;
  std::size_t used = 0;
  std::string before;
  std::string opens;
  bool closes = false;
  bool last = false;
};

class BlockWriter;

class BlockQueue {
 public:
  BlockQueue(int count, std::size_t capacity);

  // There is no writing thread: where take_free() would wait, it has the
  // writer carry out the blocks sent on the reading side's own thread.
  void write_in_place(BlockWriter* writer) { in_place_ = writer; }

  // For the reading side: a free block, or nullptr once the writer has
  // stopped (a write failed, and nothing more may be written).
  Block* take_free();
  void send(Block* block);

  // For the writing side: the next block sent, waiting for it; nullptr
  // once the reading side has given up (abandon()).
  Block* take_sent();
  // For the reading side that stops without its last block (something was
  // thrown): the writer ends without writing more.
  void abandon();
  void give_back(Block* block);
  // The writer ends early: every later take_free() returns nullptr.
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Block>> blocks_;
  std::deque<Block*> free_;
  std::deque<Block*> sent_;
  bool stopped_ = false;
  bool abandoned_ = false;
  BlockWriter* in_place_ = nullptr;
};

// The file the writing side is writing, and its name for the messages.
struct Output {
  std::unique_ptr<dos::File> file;
  std::string name;
};

// Opens the file a block names into `out`, printing the messages that go
// with it; false stops the writing.
using OpenFile = bool (*)(void* context, const std::string& name, Output& out);

// How the writing side ended.
enum class Written { all, failed, interrupted };

// The writing side: carries out the blocks as they come until the last
// one, until the first failure, after which nothing more is written, or
// until the user asks the run to stop: the flag is looked at before every
// block, and a write or close that an interrupt broke off is the interrupt,
// not a failure. A failed write or close is reported as "ERROR: could not
// write to 'NAME'"; an interrupt is not reported here, and the lines of
// blocks not yet carried out are not printed.
Written write_blocks(dos::Env& env, dos::Console& console, BlockQueue& queue, Output& out,
                     OpenFile open, void* context);

// write_blocks() one block at a time, for a writing side that runs on the
// reading side's thread.
class BlockWriter {
 public:
  BlockWriter(dos::Env& env, dos::Console& console, BlockQueue& queue, Output& out, OpenFile open,
              void* context)
      : env_(env), console_(console), queue_(queue), out_(out), open_(open), context_(context) {}

  // Carries out the next block sent, waiting for it. False once the writing
  // has ended, with the last block, a failure or an interrupt; written()
  // then says which.
  bool step();
  bool ended() const { return ended_; }
  Written written() const { return written_; }

 private:
  bool end(Written how) {
    written_ = how;
    ended_ = true;
    return false;
  }

  dos::Env& env_;
  dos::Console& console_;
  BlockQueue& queue_;
  Output& out_;
  OpenFile open_;
  void* context_;
  bool ended_ = false;
  Written written_ = Written::failed;
};

// A build with TAVRO_CHUNKER_ONE_THREAD (the fuzz build without the
// sanitizers, which tries far more inputs a second so) writes the blocks
// in place, on the reading side's thread (BlockQueue::write_in_place), as
// a run that cannot start a thread does. In a split of that build the
// read-ahead and the write-behind do their work in place; only the pool's
// own threads remain.
//
// How many blocks a split or merge hands round: one being filled while the
// other is written. A third bought no speed that could be measured, and
// cost a MiB of memory.
constexpr int kBlockCount = 2;

}  // namespace chunker

#endif  // CHUNKER_BLOCK_QUEUE_H_
