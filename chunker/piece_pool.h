// The threads that translate and write the pieces of a split, several
// pieces at once, each piece by one thread from its start to its end. The
// scan (piece_scan.h) tells the pool where each piece lies in the input;
// the threads read their stretch of it themselves.
//
// What the user sees is what a split that does one thing at a time shows:
// the "creating" line of a piece is printed once every piece before it is
// complete, an old piece is written over only then, and a failure is told
// for the lowest-numbered piece that failed, after the lines a one-thread
// split would have printed before it. The pieces above the failed one that
// other threads had begun are all new, so taking away every piece written
// leaves the older pieces above as a one-thread split leaves them.
#ifndef CHUNKER_PIECE_POOL_H_
#define CHUNKER_PIECE_POOL_H_

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chunker/chunker.h"
#include "chunker/write_behind.h"
#include "chunker/written_pieces.h"
#include "dos/env.h"
#include "dos/output_file.h"
#include "dos/stream.h"

namespace chunker {

class PiecePool {
 public:
  // input is the open input, read at the offsets of the pieces, `step`
  // bytes at a time; base is the pieces' base path. Piece 001 is written
  // through `first`, whose commit the caller makes once the set is
  // complete, into first_file when the caller has opened it already; each
  // other piece opened goes into `written`. Every piece
  // records `source` as the file it was split from. Starts `threads`
  // threads, or as many of them as the system gives; with none, the pool
  // writes the pieces in one pass with the scan, through append_text() and
  // end_piece(), and never reads the input itself (one_pass() then says
  // so).
  PiecePool(const Run& run, dos::File& input, const std::string& file_name, const std::string& base,
            const std::string& source, dos::OutputFile& first,
            std::unique_ptr<dos::File> first_file, WrittenPieces& written, int threads,
            std::size_t step);
  ~PiecePool();
  PiecePool(const PiecePool&) = delete;
  PiecePool& operator=(const PiecePool&) = delete;

  // The next piece, numbered on from 1, is the raw input from start to end.
  // False once the pool has stopped taking pieces after a failure.
  bool add(std::int64_t start, std::int64_t end);

  // The pass without threads, which translates as it scans: where the
  // next translated text of the piece being written goes, with room for
  // 2 * step + dos::kOvercopy bytes; that text, n bytes of it, once it is
  // there; and the end of the piece, which begins the next one. Both open
  // the piece when it has not been, so a piece may be empty. False once
  // the split has failed or been stopped.
  char* text_space();
  bool append_text(std::size_t n);
  bool end_piece();

  // No more pieces: waits for the threads, then prints the lines a
  // one-thread split would have printed up to where it stopped, with the
  // message of the failure that stopped it. True when every piece was
  // written and closed. An interrupt stops every thread where it is, and
  // adds no line. What a thread threw (no memory) is thrown here, once
  // every thread has stopped.
  bool finish();

  // How many pieces were added.
  int pieces() const;

  // True when the pool has no threads: the pieces come through
  // append_text() and end_piece().
  bool one_pass() const { return own_ != nullptr; }

 private:
  // How a thread's work on one piece ended: the piece complete, given up
  // after a failure below it, or failed itself.
  enum class Result { complete, given_up, own_name, open, write, read, interrupted, thrown };
  struct Piece {
    std::int64_t start = 0, end = 0;
    bool opened = false;
    bool complete = false;
    Result failure = Result::complete;
  };

  // A thread's buffers: the raw text of one step, and two for the
  // translated text, one being written while the other is filled.
  struct Buffers {
    Buffers(std::size_t step, dos::Env& env);
    dos::Bytes in;
    dos::Bytes text[2];
    int filling = 0;  // the text buffer to fill next
    WriteBehind writer;
  };

  void work(Buffers& buffers);
  Result open_piece(int k, std::unique_ptr<dos::File>* out);
  Result write_piece(int k, std::int64_t start, std::int64_t end, Buffers& b);
  Result copy_piece(int k, std::int64_t start, std::int64_t end, dos::File& out, Buffers& b);
  // Translates raw text and starts its write once the last one is done.
  Result put_text(const char* raw, std::size_t n, dos::File& out, Buffers& b);
  // Starts the write of the n bytes translated into the buffer being
  // filled, once the last write is done.
  Result submit(std::size_t n, dos::File& out, Buffers& b);
  // Waits for the piece's writes, then closes it when they and the copy
  // went well; otherwise drops it.
  Result close_piece(Result copied, std::unique_ptr<dos::File> out, Buffers& b);
  void completed(int k);
  bool begin_own();
  bool end_own(Result copied);
  // True when the thread writing piece k is to stop: a piece below it
  // failed, or the run was interrupted.
  bool abandoned(int k);
  void fail(int k, Result why);
  Result failure(Result why);
  // Prints the "creating" lines that are due. Called with the lock held.
  void say_due();

  const Run& run_;
  dos::File& input_;
  const std::string& file_name_;
  const std::string& base_;
  const std::string& source_;
  dos::OutputFile& first_;
  std::unique_ptr<dos::File> first_file_;
  WrittenPieces& written_;
  const std::size_t step_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Piece> pieces_;  // index 0 unused: pieces are numbered from 1
  int next_ = 1;               // the next piece a thread takes
  int complete_ = 0;           // pieces 1 to complete_ are written and closed
  int said_ = 0;               // "creating" lines printed
  int failed_ = 0;             // the lowest piece that failed, 0 while none has
  bool interrupted_ = false;
  bool all_added_ = false;
  std::exception_ptr thrown_;  // the first a thread threw
  // Each thread's buffers, made with their write-behind before any thread
  // starts, so that none is started once the first piece is announced.
  std::vector<std::unique_ptr<Buffers>> buffers_;
  std::vector<std::thread> threads_;
  // The pass without threads: its buffers, and the piece it is writing.
  std::unique_ptr<Buffers> own_;
  std::unique_ptr<dos::File> own_file_;
};

}  // namespace chunker

#endif  // CHUNKER_PIECE_POOL_H_
