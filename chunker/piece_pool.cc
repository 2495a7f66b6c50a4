#include "chunker/piece_pool.h"

#include <algorithm>
#include <new>
#include <utility>

#include "dos/stream.h"
#include "dos/text_scan.h"

namespace chunker {
namespace {

// How far the scan may run ahead of the lowest piece not yet written, in
// input bytes, or a piece for each thread and one more where pieces are
// larger.
constexpr std::int64_t kMostAhead = 64 << 20;

}  // namespace

PiecePool::PiecePool(const Run& run, dos::File& input, const std::string& file_name,
                     const std::string& base, const std::string& source, dos::OutputFile& first,
                     std::unique_ptr<dos::File> first_file, WrittenPieces& written, int threads,
                     std::size_t step)
    : run_(run),
      input_(input),
      file_name_(file_name),
      base_(base),
      source_(source),
      first_(first),
      first_file_(std::move(first_file)),
      written_(written),
      step_(step),
      pieces_(1) {
  pieces_.reserve(kMaxPieces + 1);
  buffers_.push_back(std::make_unique<Buffers>(step, run.env));
  // Where memory is short, fewer threads write the same pieces.
  try {
    for (int i = 1; i < threads; ++i) buffers_.push_back(std::make_unique<Buffers>(step, run.env));
  } catch (const std::bad_alloc&) {
  }
  threads_.reserve(buffers_.size());
  for (std::size_t i = 0; i < buffers_.size() && threads > 0; ++i) {
    std::thread t;
    Buffers* b = buffers_[i].get();
    if (!run.env.start_thread(&t, [this, b] { work(*b); })) break;
    threads_.push_back(std::move(t));
  }
  // With no thread to write them, the pieces are written in one pass, as
  // on a machine with one core, and with the same lines and bytes.
  if (threads_.empty()) {
    own_ = std::move(buffers_.front());
    buffers_.clear();
  }
}

PiecePool::~PiecePool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A split that left before finish() (something was thrown) writes
    // nothing more.
    if (!threads_.empty()) {
      interrupted_ = true;
      if (failed_ == 0) failed_ = next_;
    }
    all_added_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  // The write in progress is over before its file goes; what it threw has
  // nobody left to tell.
  if (own_file_) {
    try {
      own_->writer.finish();
    } catch (...) {
    }
  }
}

bool PiecePool::add(std::int64_t start, std::int64_t end) {
  {
    // The scan runs at most so far ahead of the lowest piece not yet
    // written: the threads then read what it read a moment ago, from the
    // page cache, rather than what memory pressure may have sent back to
    // the disk.
    std::unique_lock<std::mutex> lock(mutex_);
    const std::int64_t ahead = std::max<std::int64_t>(
        kMostAhead, (static_cast<std::int64_t>(threads_.size()) + 1) * (end - start));
    changed_.wait(lock, [&] {
      return failed_ != 0 || complete_ + 1 >= static_cast<int>(pieces_.size()) ||
             end - pieces_[static_cast<std::size_t>(complete_ + 1)].start <= ahead;
    });
    if (failed_ != 0) return false;
    Piece p;
    p.start = start;
    p.end = end;
    pieces_.push_back(p);
  }
  changed_.notify_all();
  return true;
}

int PiecePool::pieces() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(pieces_.size()) - 1;
}

bool PiecePool::abandoned(int k) {
  std::lock_guard<std::mutex> lock(mutex_);
  return interrupted_ || (failed_ != 0 && failed_ < k);
}

void PiecePool::fail(int k, Result why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (why == Result::interrupted) {
      interrupted_ = true;
      if (failed_ == 0) failed_ = k;
    } else {
      pieces_[static_cast<std::size_t>(k)].failure = why;
      if (failed_ == 0 || k < failed_) failed_ = k;
    }
  }
  changed_.notify_all();
}

void PiecePool::say_due() {
  // Piece j is announced once it is open and every piece before it is
  // complete: the moment a one-thread split would have created it.
  while (said_ < static_cast<int>(pieces_.size()) - 1 && complete_ >= said_ &&
         pieces_[static_cast<std::size_t>(said_ + 1)].opened) {
    ++said_;
    run_.console.out("creating " + piece_name(base_, said_) + "...\n");
  }
}

PiecePool::Buffers::Buffers(std::size_t step, dos::Env& env)
    : in(step + dos::kOvercopy),
      text{dos::Bytes(2 * step + dos::kOvercopy), dos::Bytes(2 * step + dos::kOvercopy)},
      writer(env) {}

void PiecePool::work(Buffers& buffers) {
  for (;;) {
    int k;
    std::int64_t start, end;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] {
        return failed_ != 0 || next_ < static_cast<int>(pieces_.size()) || all_added_;
      });
      // After a failure no piece is begun: every piece below the failed one
      // has been taken already, since they are taken in order.
      if (failed_ != 0 || next_ >= static_cast<int>(pieces_.size())) return;
      k = next_++;
      start = pieces_[static_cast<std::size_t>(k)].start;
      end = pieces_[static_cast<std::size_t>(k)].end;
    }
    Result result;
    try {
      result = write_piece(k, start, end, buffers);
    } catch (...) {
      // Out of this thread it would end the process: finish() throws it
      // on the split's own thread, once every thread has stopped.
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thrown_) thrown_ = std::current_exception();
      }
      result = Result::thrown;
    }
    if (result == Result::given_up) continue;
    if (result != Result::complete) {
      fail(k, result);
      continue;
    }
    completed(k);
  }
}

void PiecePool::completed(int k) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pieces_[static_cast<std::size_t>(k)].complete = true;
    while (complete_ + 1 < static_cast<int>(pieces_.size()) &&
           pieces_[static_cast<std::size_t>(complete_ + 1)].complete) {
      ++complete_;
    }
    say_due();
  }
  changed_.notify_all();
}

// A call that a signal broke off is the interrupt, not a failure of the
// file: the run stops as interrupted, with no error message.
PiecePool::Result PiecePool::failure(Result why) {
  return run_.env.interrupted() ? Result::interrupted : why;
}

PiecePool::Result PiecePool::open_piece(int k, std::unique_ptr<dos::File>* out) {
  const std::string name = piece_name(base_, k);
  // An old piece may hold a user's edits: it is written over only where a
  // one-thread split would have got to it, once every piece before it is
  // complete. A new piece can be made at once; a failure removes it.
  if (run_.env.exists(name)) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(
        lock, [&] { return complete_ == k - 1 || interrupted_ || (failed_ != 0 && failed_ < k); });
    if (complete_ != k - 1 || interrupted_) return Result::given_up;
  }
  // An interrupt that came while the pieces before it were written: this
  // one is not begun.
  if (run_.env.interrupted()) return Result::interrupted;
  // Through a link the input can be one of its own pieces, or a piece a
  // link to the input; creating that piece would empty the input.
  if (run_.env.same_file(name, file_name_)) return Result::own_name;
  if (k == 1) {
    // The set is committed by piece 001: it goes to a file of its own,
    // which takes its place only once every other piece is in place.
    *out = first_file_ ? std::move(first_file_) : first_.open(name);
    if (!*out) return failure(Result::open);
    if (!first_.in_place()) run_.env.set_source_record(first_.temporary(), source_);
  } else {
    // An old piece that the user may not write is refused as a piece that
    // cannot be opened for writing, as DOS refuses a read-only file.
    if (!run_.env.may_write(name)) return Result::open;
    *out = run_.env.open_overwrite(name);
    if (!*out) return failure(Result::open);
    written_.add(run_.env, name);
    // Where the file system keeps no record, the piece has none.
    run_.env.set_source_record(name, source_);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pieces_[static_cast<std::size_t>(k)].opened = true;
    say_due();
  }
  return Result::complete;
}

PiecePool::Result PiecePool::write_piece(int k, std::int64_t start, std::int64_t end, Buffers& b) {
  std::unique_ptr<dos::File> out;
  const Result opened = open_piece(k, &out);
  if (opened != Result::complete) return opened;
  // Every write of the piece is over before its file is closed or dropped.
  Result copied;
  try {
    copied = copy_piece(k, start, end, *out, b);
  } catch (...) {
    try {
      b.writer.finish();
    } catch (...) {
    }
    throw;
  }
  return close_piece(copied, std::move(out), b);
}

PiecePool::Result PiecePool::close_piece(Result copied, std::unique_ptr<dos::File> out,
                                         Buffers& b) {
  const bool written = b.writer.finish();
  if (copied != Result::complete) return copied;
  if (!written) return failure(Result::write);
  return out->close() ? Result::complete : failure(Result::write);
}

PiecePool::Result PiecePool::copy_piece(int k, std::int64_t start, std::int64_t end, dos::File& out,
                                        Buffers& b) {
  for (std::int64_t at = start; at < end;) {
    if (run_.env.interrupted()) return Result::interrupted;
    if (abandoned(k)) return Result::given_up;
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(end - at, step_));
    std::size_t got = 0;
    while (got < want) {
      std::ptrdiff_t n =
          input_.read_at(at + static_cast<std::int64_t>(got), b.in.data() + got, want - got);
      if (n <= 0) {
        // A write that failed before this read is the failure a one-step-
        // at-a-time copy would have met first.
        if (!b.writer.wait()) return failure(Result::write);
        return failure(Result::read);
      }
      got += static_cast<std::size_t>(n);
    }
    const Result put = put_text(b.in.data(), got, out, b);
    if (put != Result::complete) return put;
    at += static_cast<std::int64_t>(got);
  }
  return Result::complete;
}

PiecePool::Result PiecePool::put_text(const char* raw, std::size_t n, dos::File& out, Buffers& b) {
  // The scan ended the pieces before the Ctrl-Z that ends the text.
  return submit(dos::copy_dos_lines(raw, n, b.text[b.filling].data()), out, b);
}

PiecePool::Result PiecePool::submit(std::size_t n, dos::File& out, Buffers& b) {
  // The step before is written by now, and the one after an interrupt is
  // not begun.
  if (!b.writer.wait()) return failure(Result::write);
  if (run_.env.interrupted()) return Result::interrupted;
  b.writer.start(out, b.text[b.filling].data(), n);
  b.filling ^= 1;
  return Result::complete;
}

bool PiecePool::begin_own() {
  int k;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_ != 0) return false;
    pieces_.emplace_back();
    k = next_++;
  }
  const Result r = open_piece(k, &own_file_);
  if (r == Result::complete) return true;
  fail(k, r);
  return false;
}

char* PiecePool::text_space() { return own_->text[own_->filling].data(); }

bool PiecePool::append_text(std::size_t n) {
  if (!own_file_ && !begin_own()) return false;
  const Result r = submit(n, *own_file_, *own_);
  if (r == Result::complete) return true;
  end_own(r);
  return false;
}

bool PiecePool::end_piece() {
  if (!own_file_ && !begin_own()) return false;
  return end_own(Result::complete);
}

bool PiecePool::end_own(Result copied) {
  const int k = next_ - 1;
  const Result r = close_piece(copied, std::move(own_file_), *own_);
  own_file_.reset();
  if (r != Result::complete) {
    fail(k, r);
    return false;
  }
  completed(k);
  return true;
}

bool PiecePool::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    all_added_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  // A piece of the one pass that a stop left open is given up.
  if (own_file_) {
    own_->writer.finish();
    own_file_.reset();
  }
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  if (failed_ == 0) return true;
  if (interrupted_) return false;
  say_due();
  const std::string name = piece_name(base_, failed_);
  switch (pieces_[static_cast<std::size_t>(failed_)].failure) {
    case Result::own_name:
      run_.console.out("ERROR: '" + file_name_ + "' has the name of one of its own pieces\n");
      break;
    case Result::open:
      run_.console.out("ERROR: could not open '" + name + "' for write\n");
      break;
    case Result::write:
      run_.console.out("ERROR: could not write to '" + name + "'");
      break;
    case Result::read:
      run_.console.out("ERROR: could not read '" + file_name_ + "'");
      break;
    case Result::complete:
    case Result::given_up:
    case Result::interrupted:
    case Result::thrown:
      break;
  }
  return false;
}

}  // namespace chunker
