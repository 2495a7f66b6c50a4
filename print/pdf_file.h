// A PDF file written front to back as its objects are made: the small
// objects go into compressed object streams, each stream object goes out at
// once, and a cross-reference stream ends the file. Only the place of each
// object is kept, so that a document of any length needs little memory.
#ifndef PRINT_PDF_FILE_H_
#define PRINT_PDF_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/env.h"

namespace print {

// Deflate's bytes of data (zlib's format, as /FlateDecode takes them).
std::string flate(std::string_view data);

// A number as PDF writes it: at most `decimals` decimals (up to 6),
// without trailing zeros, the same on every system.
std::string pdf_number(double value, int decimals = 3);

// A text string of the document: literal where it is printable ASCII,
// else UTF-16BE with its byte order mark, in hex. The text is UTF-8.
std::string pdf_text_string(std::string_view utf8);

// The bytes of a literal string, with the parentheses around them.
std::string pdf_literal(std::string_view bytes);

// A 128-bit hash of bytes, for the document's /ID: the same bytes give the
// same hash on every system.
class ContentHash {
 public:
  void add(std::string_view bytes);
  // 32 hex digits.
  std::string hex() const;

 private:
  std::uint64_t a_ = 0xcbf29ce484222325ull;
  std::uint64_t b_ = 0x84222325cbf29ce4ull;
  std::uint64_t count_ = 0;
};

class PdfFile {
 public:
  // Writes to file; env tells the reason of a write that fails.
  PdfFile(dos::Env& env, dos::File& file);
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;

  // A new object number, for an object to be put later.
  int reserve();
  // Room for this many objects in all, where it is known ahead.
  void expect_objects(std::size_t count) { places_.reserve(count); }

  // An object other than a stream, its body as PDF text ("<< ... >>").
  // It goes into the object stream being filled.
  void put(int number, std::string_view body);

  // A stream object, Flate-compressed unless raw; dict holds the entries
  // of its dictionary other than /Length and /Filter.
  void put_stream(int number, std::string_view dict, std::string_view data, bool raw = false);

  // Ends the file: the last object stream, the cross-reference stream and
  // the trailer, with /Root and /Info. Every number reserved must have been
  // put. False when a write failed, now or earlier.
  bool finish(int root, int info);

  bool failed() const { return failed_; }
  // The system's words for the first write that failed.
  const std::string& reason() const { return reason_; }

 private:
  // Where an object is, in eight bytes: its kind in the top two bits (0
  // free, 1 at an offset, 2 in an object stream), then the offset, or the
  // object stream's number and the place in it.
  using Place = std::uint64_t;
  static constexpr int kind_shift = 62;
  static constexpr int index_bits = 20;
  void emit(std::string_view bytes);
  void flush_buffer();
  void flush_object_stream();
  Place& place(int number);
  void place_at_offset(int number, std::uint64_t offset);

  dos::Env& env_;
  dos::File& file_;
  std::string buffer_;
  std::uint64_t offset_ = 0;
  bool failed_ = false;
  std::string reason_;
  ContentHash hash_;
  std::vector<Place> places_;
  // The object stream being filled: each object's number and where its
  // body begins.
  std::vector<std::pair<int, std::size_t>> pending_;
  std::string pending_bodies_;
};

}  // namespace print

#endif  // PRINT_PDF_FILE_H_
