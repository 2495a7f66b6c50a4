// Buffered streams over dos::File, in the two modes DOS programs know.
//
// Text mode, as the DOS C runtime gave it: on input every CR byte is dropped
// and the first Ctrl-Z ends the file; on output every LF goes out as CR LF.
// Binary mode moves bytes unchanged. Both read and write in large blocks.
#ifndef DOS_STREAM_H_
#define DOS_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dos/env.h"

namespace dos {

enum class Mode { text, binary };

// A block of bytes that is not zeroed when made or grown: a stream is made
// for each of up to 999 pieces, and clearing its buffer would be wasted.
// It starts on a page boundary: the kernel copies a read into a buffer
// that does not start on a cache line several times slower (a quarter of
// the speed on some machines), and a split reads every byte twice. The
// block is cut from an ordinary allocation a page larger, not from an
// aligned one, which the C library maps and unmaps afresh each time at
// these sizes: a merge makes a stream for every piece, and each new
// mapping costs a page fault for every page.
class Bytes {
 public:
  static constexpr std::size_t kAlignment = 4096;

  explicit Bytes(std::size_t n) : raw_(allocate(n)), data_(aligned(raw_.get())), size_(n) {}
  char* data() { return data_; }
  char& operator[](std::size_t i) { return data_[i]; }
  std::size_t size() const { return size_; }
  void resize(std::size_t n);  // keeps the first min(n, size()) bytes

 private:
  static std::unique_ptr<char[]> allocate(std::size_t n) {
    return std::make_unique_for_overwrite<char[]>(n + kAlignment - 1);
  }
  static char* aligned(char* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    return p + ((kAlignment - at % kAlignment) % kAlignment);
  }

  std::unique_ptr<char[]> raw_;
  char* data_;
  std::size_t size_;
};

class Reader {
 public:
  Reader(std::unique_ptr<File> file, Mode mode);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads one line as fgets does with room for `limit` characters: up to and
  // including the next newline, but never more than `limit` characters; the
  // next call goes on with the rest of a longer line. NUL bytes are ordinary
  // characters. The view stays valid until the next call. Returns false at
  // the end of the input or on a read error (see failed()).
  bool read_line(std::size_t limit, std::string_view* line);

  // Reads up to n bytes into buf; returns how many arrived (fewer only at
  // the end of the input or on an error).
  std::size_t read(char* buf, std::size_t n);

  // The buffered input, at least `want` bytes of it unless the input ends
  // first; empty only at the end. Valid until the next read. At least
  // kOvercopy bytes of the buffer follow the view, so copy_line may read
  // past its end.
  std::string_view peek(std::size_t want);
  // Takes n bytes of what peek() showed as read.
  void consume(std::size_t n) { pos_ += n; }
  // True when everything up to the end of the input is in the buffer.
  bool exhausted() const { return eof_; }

  // Reads one byte; returns -1 at the end of the input or on an error.
  int get() {
    if (pos_ < end_) return static_cast<unsigned char>(buf_[pos_++]);
    return get_slow();
  }

  // True once a read has failed (as opposed to reaching the end).
  bool failed() const { return failed_; }

  // Binary mode: takes the rest of the input, what peek() still shows and
  // what the file holds after it; returns how many bytes that was. Sets
  // failed() on a read error.
  std::int64_t skip_rest();

  // Closes the file; false if the system reported a failure.
  bool close();

 private:
  bool fill();
  int get_slow();

  std::unique_ptr<File> file_;
  Mode mode_;
  Bytes buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

class Writer {
 public:
  Writer(std::unique_ptr<File> file, Mode mode);
  // Closes the file if close() was not called; its result is then lost, so
  // every caller that cares calls close().
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Queues the bytes (text mode: each LF as CR LF). Returns false once any
  // write of this stream has failed; the failure is sticky.
  bool write(std::string_view data);
  bool put(char c) { return write(std::string_view(&c, 1)); }

  // Room for n bytes that the caller fills itself and then hands over with
  // commit(); they go out as they are, with no translation. kOvercopy more
  // bytes may be written past the n, for copy_line.
  char* reserve(std::size_t n);
  void commit(std::size_t n) { used_ += n; }

  // Writes out what is buffered. False if that or any earlier write failed.
  bool flush();

  // Flushes and closes. False if any write, the flush or the close failed:
  // data that could not be written is a failed write however late it shows.
  bool close();

  bool failed() const { return failed_; }

  // The bytes queued and the room the buffer has for them; the buffer is
  // handed out raw by reserve(), so its bounds are checked from outside.
  std::size_t buffered() const { return used_; }
  std::size_t capacity() const { return buf_.size(); }

 private:
  bool drain();

  std::unique_ptr<File> file_;
  Mode mode_;
  Bytes buf_;
  std::size_t used_ = 0;
  bool failed_ = false;
  bool closed_ = false;
};

// Opens name (resolved as a DOS name) for reading or writing; nullptr when
// the file cannot be opened.
std::unique_ptr<Reader> open_reader(Env& env, const std::string& name, Mode mode);
std::unique_ptr<Writer> open_writer(Env& env, const std::string& name, Mode mode);

}  // namespace dos

#endif  // DOS_STREAM_H_
