#include "print/pdf_file.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "print/cp437.h"

namespace print {

namespace {

// The smaller objects of a document go into object streams of this many.
constexpr std::size_t objects_per_stream = 200;
// Bytes kept before they are written: a few large writes, not many small.
constexpr std::size_t buffer_size = 256 * 1024;

const char hex_digits[] = "0123456789ABCDEF";

}  // namespace

namespace {

// One compressor for all the streams of a thread: its state is a quarter of
// a megabyte, which made afresh for every page costs more than the page's
// compression. A reset stream gives the bytes a new one gives.
class Deflater {
 public:
  Deflater() {
    // The level is fixed: the same zlib gives the same bytes everywhere.
    if (deflateInit(&z_, 9) != Z_OK) throw std::bad_alloc();
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  std::string pack(std::string_view data) {
    deflateReset(&z_);
    // Room that stays from stream to stream, so that no page pays for
    // fresh memory.
    std::size_t bound = deflateBound(&z_, static_cast<uLong>(data.size()));
    if (room_.size() < bound) room_.resize(bound);
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z_.avail_in = static_cast<uInt>(data.size());
    z_.next_out = reinterpret_cast<Bytef*>(room_.data());
    z_.avail_out = static_cast<uInt>(bound);
    // deflateBound leaves room for the whole stream: Z_FINISH ends it in
    // one call, or the memory was not there.
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) throw std::bad_alloc();
    return std::string(room_.data(), z_.total_out);
  }

 private:
  z_stream z_{};
  std::vector<char> room_;
};

}  // namespace

std::string flate(std::string_view data) {
  thread_local Deflater deflater;
  return deflater.pack(data);
}

std::string pdf_number(double value, int decimals) {
  // Scaled to an integer and written as one: no locale and no library's way
  // of rounding enters.
  long long unit = 1;
  for (int i = 0; i < decimals; ++i) unit *= 10;
  long long scaled = std::llround(value * static_cast<double>(unit));
  std::string out;
  if (scaled < 0) {
    out = "-";
    scaled = -scaled;
  }
  out += std::to_string(scaled / unit);
  if (scaled % unit != 0) {
    std::string frac = std::to_string(scaled % unit);
    frac.insert(0, static_cast<std::size_t>(decimals) - frac.size(), '0');
    frac.erase(frac.find_last_not_of('0') + 1);
    out += "." + frac;
  }
  return out;
}

std::string pdf_literal(std::string_view bytes) {
  std::string out = "(";
  for (char c : bytes) {
    switch (c) {
      case '(':
      case ')':
      case '\\':
        out += '\\';
        out += c;
        break;
      // A line end inside a string would be read as a single LF.
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out + ")";
}

std::string pdf_text_string(std::string_view utf8_text) {
  std::u32string text = decode_utf8(utf8_text);
  bool plain = true;
  for (char32_t c : text) plain = plain && c >= 0x20 && c < 0x7F;
  if (plain) return pdf_literal(utf8_text);
  std::string out = "<FEFF";
  auto unit = [&](unsigned u) {
    for (int shift = 12; shift >= 0; shift -= 4) out += hex_digits[(u >> shift) & 0xF];
  };
  for (char32_t c : text) {
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(static_cast<unsigned>(c));
    }
  }
  return out + ">";
}

void ContentHash::add(std::string_view bytes) {
  // Two FNV-1a lanes of 64 bits with their own starting points, the second
  // also taking each byte's position, so that the same bytes give the same
  // hash however they are handed in.
  std::uint64_t a = a_, b = b_;
  std::uint64_t i = count_;
  for (char c : bytes) {
    auto u = static_cast<unsigned char>(c);
    a = (a ^ u) * 0x100000001b3ull;
    b = (b ^ (u + (i++ << 8))) * 0x100000001b3ull;
    b ^= b >> 29;
  }
  a_ = a;
  b_ = b;
  count_ = i;
}

std::string ContentHash::hex() const {
  std::string out;
  for (std::uint64_t v : {a_, b_}) {
    for (int shift = 60; shift >= 0; shift -= 4) out += hex_digits[(v >> shift) & 0xF];
  }
  return out;
}

PdfFile::PdfFile(dos::Env& env, dos::File& file) : env_(env), file_(file) {
  places_.push_back(0);
  // The header, and a comment of bytes above 127 that marks the file as
  // binary for whatever carries it.
  emit("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
}

int PdfFile::reserve() {
  places_.push_back(0);
  return static_cast<int>(places_.size() - 1);
}

PdfFile::Place& PdfFile::place(int number) { return places_[static_cast<std::size_t>(number)]; }

void PdfFile::place_at_offset(int number, std::uint64_t offset) {
  place(number) = Place{1} << kind_shift | offset;
}

void PdfFile::emit(std::string_view bytes) {
  hash_.add(bytes);
  offset_ += bytes.size();
  buffer_ += bytes;
  if (buffer_.size() >= buffer_size) flush_buffer();
}

void PdfFile::flush_buffer() {
  if (!failed_ && !buffer_.empty() && !file_.write(buffer_.data(), buffer_.size())) {
    failed_ = true;
    reason_ = env_.last_error();
  }
  buffer_.clear();
}

void PdfFile::put(int number, std::string_view body) {
  pending_.emplace_back(number, pending_bodies_.size());
  pending_bodies_ += body;
  pending_bodies_ += '\n';
  if (pending_.size() == objects_per_stream) flush_object_stream();
}

void PdfFile::flush_object_stream() {
  if (pending_.empty()) return;
  int stream = reserve();
  std::string index;
  for (std::size_t k = 0; k < pending_.size(); ++k) {
    auto [number, at] = pending_[k];
    index +=
        std::to_string(number) + " " + std::to_string(at) + (k + 1 < pending_.size() ? " " : "\n");
    place(number) = Place{2} << kind_shift | static_cast<Place>(stream) << index_bits | k;
  }
  std::string dict = "/Type/ObjStm/N " + std::to_string(pending_.size()) + "/First " +
                     std::to_string(index.size());
  std::string data = index + pending_bodies_;
  pending_.clear();
  pending_bodies_.clear();
  put_stream(stream, dict, data);
}

void PdfFile::put_stream(int number, std::string_view dict, std::string_view data, bool raw) {
  std::string packed = raw ? std::string() : flate(data);
  std::string_view body = raw ? data : std::string_view(packed);
  place_at_offset(number, offset_);
  emit(std::to_string(number) + " 0 obj\n<<" + std::string(dict) +
       (raw ? "" : "/Filter/FlateDecode") + "/Length " + std::to_string(body.size()) +
       ">>\nstream\n");
  emit(body);
  emit("\nendstream\nendobj\n");
}

bool PdfFile::finish(int root, int info) {
  flush_object_stream();
  int xref = reserve();
  place_at_offset(xref, offset_);
  // Each entry: its type in one byte, the offset or object stream in four,
  // the generation or index in two; a larger file takes wider offsets.
  int offset_bytes = offset_ > 0xFFFFFFFFull ? 8 : 4;
  std::string table;
  for (Place p : places_) {
    auto type = static_cast<unsigned>(p >> kind_shift);
    Place rest = p & ((Place{1} << kind_shift) - 1);
    std::uint64_t second = type == 1 ? rest : type == 2 ? rest >> index_bits : 0;
    std::uint32_t third = type == 0   ? 0xFFFF
                          : type == 2 ? static_cast<std::uint32_t>(rest & ((1u << index_bits) - 1))
                                      : 0;
    table += static_cast<char>(type);
    for (int shift = (offset_bytes - 1) * 8; shift >= 0; shift -= 8)
      table += static_cast<char>((second >> shift) & 0xFF);
    table += static_cast<char>((third >> 8) & 0xFF);
    table += static_cast<char>(third & 0xFF);
  }
  // The identifier of the document: a hash of every byte before it.
  std::string id = "<" + hash_.hex() + ">";
  std::string dict = "/Type/XRef/Size " + std::to_string(places_.size()) + "/W[1 " +
                     std::to_string(offset_bytes) + " 2]/Root " + std::to_string(root) +
                     " 0 R/Info " + std::to_string(info) + " 0 R/ID[" + id + id + "]";
  std::uint64_t start = offset_;
  put_stream(xref, dict, table);
  emit("startxref\n" + std::to_string(start) + "\n%%EOF\n");
  flush_buffer();
  return !failed_;
}

}  // namespace print
