#include "dos/stream.h"

#include <algorithm>
#include <cstring>

#include "dos/text_scan.h"

namespace dos {
namespace {

// Large enough that a gigabyte moves in a few thousand system calls, small
// enough that the programs stay within a few MiB whatever the file size.
// The fuzz builds make it small: a run then crosses many block edges, and
// the 999 streams of a largest split cost little to make.
#ifdef TAVRO_STREAM_BLOCK
constexpr std::size_t kBlock = TAVRO_STREAM_BLOCK;
#else
constexpr std::size_t kBlock = 1024 * 1024;
#endif

constexpr char kCtrlZ = 0x1A;

// Room after the data, for copy_line's whole-block moves.
constexpr std::size_t kSlack = kOvercopy;

// Counts the bytes the file still holds, reading them into a scratch block
// that leaves the stream's buffer as it is.
std::int64_t count_file_rest(File* file, bool* failed) {
  if (!file) return 0;
  Bytes scratch(64 * 1024);
  std::int64_t n = 0;
  for (;;) {
    std::ptrdiff_t got = file->read(scratch.data(), scratch.size());
    if (got <= 0) {
      if (got < 0) *failed = true;
      return n;
    }
    n += got;
  }
}

}  // namespace

void Bytes::resize(std::size_t n) {
  std::unique_ptr<char[]> grown = allocate(n);
  char* at = aligned(grown.get());
  std::memcpy(at, data_, std::min(n, size_));
  raw_ = std::move(grown);
  data_ = at;
  size_ = n;
}

Reader::Reader(std::unique_ptr<File> file, Mode mode)
    : file_(std::move(file)), mode_(mode), buf_(kBlock + kSlack) {}

Reader::~Reader() { close(); }

bool Reader::close() {
  if (!file_) return true;
  bool ok = file_->close();
  file_.reset();
  return ok;
}

// Moves what is left of the buffer to its front and reads one more block
// after it. In text mode the new bytes are cleaned as they arrive: a Ctrl-Z
// ends the input there, and CR bytes are squeezed out, so the buffer always
// holds the text exactly as a DOS program would read it.
bool Reader::fill() {
  if (eof_ || !file_) {
    eof_ = true;
    return false;
  }
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ + kSlack == buf_.size()) buf_.resize(buf_.size() * 2);
  std::ptrdiff_t got = file_->read(buf_.data() + end_, buf_.size() - kSlack - end_);
  if (got <= 0) {
    if (got < 0) failed_ = true;
    eof_ = true;
    return false;
  }
  std::size_t start = end_;
  std::size_t stop = end_ + static_cast<std::size_t>(got);
  if (mode_ == Mode::text) {
    if (void* z = std::memchr(buf_.data() + start, kCtrlZ, stop - start)) {
      stop = static_cast<std::size_t>(static_cast<char*>(z) - buf_.data());
      eof_ = true;
    }
    char* out = buf_.data() + start;
    const char* in = out;
    const char* limit = buf_.data() + stop;
    while (in < limit) {
      const char* cr = static_cast<const char*>(std::memchr(in, '\r', limit - in));
      const char* seg_end = cr ? cr : limit;
      if (out != in) std::memmove(out, in, seg_end - in);
      out += seg_end - in;
      in = cr ? cr + 1 : limit;
    }
    stop = static_cast<std::size_t>(out - buf_.data());
  }
  end_ = stop;
  // A block of nothing but CR bytes adds no text but is not the end either.
  return true;
}

bool Reader::read_line(std::size_t limit, std::string_view* line) {
  if (limit == 0) return false;
  for (;;) {
    std::size_t avail = end_ - pos_;
    std::size_t span = std::min(avail, limit);
    const char* p = buf_.data() + pos_;
    if (const void* nl = std::memchr(p, '\n', span)) {
      std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1;
      *line = std::string_view(p, n);
      pos_ += n;
      return true;
    }
    if (avail >= limit) {
      *line = std::string_view(p, limit);
      pos_ += limit;
      return true;
    }
    if (!fill()) {
      if (!eof_) continue;
      if (pos_ == end_) return false;
      *line = std::string_view(buf_.data() + pos_, end_ - pos_);
      pos_ = end_;
      return true;
    }
  }
}

std::string_view Reader::peek(std::size_t want) {
  while (end_ - pos_ < want) {
    if (!fill() && eof_) break;
  }
  return std::string_view(buf_.data() + pos_, end_ - pos_);
}

std::size_t Reader::read(char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (pos_ == end_ && !fill()) {
      if (!eof_) continue;
      break;
    }
    std::size_t take = std::min(n - done, end_ - pos_);
    std::memcpy(buf + done, buf_.data() + pos_, take);
    pos_ += take;
    done += take;
  }
  return done;
}

std::int64_t Reader::skip_rest() {
  std::int64_t n = static_cast<std::int64_t>(end_ - pos_);
  pos_ = end_ = 0;
  if (!eof_) n += count_file_rest(file_.get(), &failed_);
  eof_ = true;
  return n;
}

int Reader::get_slow() {
  char c;
  return read(&c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
}

Writer::Writer(std::unique_ptr<File> file, Mode mode)
    : file_(std::move(file)), mode_(mode), buf_(kBlock) {}

Writer::~Writer() { close(); }

bool Writer::drain() {
  if (used_ > 0 && !failed_ && !file_->write(buf_.data(), used_)) failed_ = true;
  used_ = 0;
  return !failed_;
}

bool Writer::write(std::string_view data) {
  if (failed_ || closed_) return false;
  const char* p = data.data();
  const char* end = p + data.size();
  while (p < end) {
    const char* seg_end = end;
    bool newline = false;
    if (mode_ == Mode::text) {
      if (const void* nl = std::memchr(p, '\n', end - p)) {
        seg_end = static_cast<const char*>(nl);
        newline = true;
      }
    }
    while (p < seg_end) {
      if (used_ == buf_.size() && !drain()) return false;
      std::size_t take = std::min<std::size_t>(seg_end - p, buf_.size() - used_);
      std::memcpy(buf_.data() + used_, p, take);
      used_ += take;
      p += take;
    }
    if (newline) {
      if (buf_.size() - used_ < 2 && !drain()) return false;
      buf_[used_++] = '\r';
      buf_[used_++] = '\n';
      ++p;
    }
  }
  return true;
}

char* Writer::reserve(std::size_t n) {
  if (buf_.size() - used_ < n + kSlack) drain();
  if (buf_.size() < n + kSlack) buf_.resize(n + kSlack);
  return buf_.data() + used_;
}

bool Writer::flush() { return drain(); }

bool Writer::close() {
  if (closed_) return !failed_;
  closed_ = true;
  drain();
  if (!file_->close()) failed_ = true;
  return !failed_;
}

std::unique_ptr<Reader> open_reader(Env& env, const std::string& name, Mode mode) {
  std::unique_ptr<File> f = env.open_read(name);
  if (!f) return nullptr;
  return std::make_unique<Reader>(std::move(f), mode);
}

std::unique_ptr<Writer> open_writer(Env& env, const std::string& name, Mode mode) {
  std::unique_ptr<File> f = env.open_write(name);
  if (!f) return nullptr;
  return std::make_unique<Writer>(std::move(f), mode);
}

}  // namespace dos
