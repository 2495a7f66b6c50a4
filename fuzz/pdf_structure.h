// A reader of just enough PDF to hold a written file to its structure: the
// cross-reference stream that startxref points at, every object it lists
// found where it says (in the file or in an object stream), each object
// parsed whole, and the page tree under the catalogue. Flate streams are
// inflated through zlib, PNG predictors undone. A fault is thrown as a
// StructureError with a reason.
#ifndef FUZZ_PDF_STRUCTURE_H_
#define FUZZ_PDF_STRUCTURE_H_

#include <zlib.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fuzz::pdf {

// Turns bytes into checked objects in layers: Parser reads one value, object_at adds the frame of
// an indirect object and its stream bytes, and Document finds objects by number. Its constructor
// reads the end of the file and decodes the cross-reference stream into a table; object() then
// follows that table on demand and caches what it parses. Streams are kept as views until
// decoded() is called, so the bytes given to Document must outlive it and each Indirect taken from
// it. FUZZ_NO_COVERAGE has to be defined, by fuzz/fuzz_support.h, before this header is included.
struct StructureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Array and Dict have to name Object before it is complete. Object holds them through shared_ptr,
// so copying an Object shares its array or dictionary.
struct Object;
using Array = std::vector<Object>;
using Dict = std::map<std::string, Object>;
// Document looks objects up by num alone.
struct Ref {
  long num = 0, gen = 0;
};
// A type of its own, so that the name /Page and the string (Page) stay different in the variant.
// The slash is not kept.
struct Name {
  std::string name;
};
// The first alternative of the variant, so a default-made Object is null.
struct Null {};

struct Object {
  // Numbers are all doubles, whole or not; get_int is what insists on an integer.
  std::variant<Null, bool, double, std::string, Name, Ref, std::shared_ptr<Array>,
               std::shared_ptr<Dict>>
      v;
  // Like the accessors below, gives null when the value is of another kind. A reference is not
  // followed here, so a value that may be indirect goes through Document::resolve first.
  const Dict* dict() const {
    auto p = std::get_if<std::shared_ptr<Dict>>(&v);
    return p ? p->get() : nullptr;
  }
  const Array* array() const {
    auto p = std::get_if<std::shared_ptr<Array>>(&v);
    return p ? p->get() : nullptr;
  }
  const Ref* ref() const { return std::get_if<Ref>(&v); }
  const double* number() const { return std::get_if<double>(&v); }
  const std::string* string() const { return std::get_if<std::string>(&v); }
  bool is_name(std::string_view n) const {
    auto p = std::get_if<Name>(&v);
    return p && p->name == n;
  }
};

// Being noreturn, it may end a function that returns a value, as in literal_string.
[[noreturn]] FUZZ_NO_COVERAGE inline void fault(const std::string& why) {
  throw StructureError(why);
}

FUZZ_NO_COVERAGE inline bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
// These end a name or keyword without any space: "/Type/Page" is two names, and "12]" is a number
// and an array's end.
FUZZ_NO_COVERAGE inline bool is_delim(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

// A parser of objects over bytes, from a position.
class Parser {
 public:
  FUZZ_NO_COVERAGE Parser(std::string_view s, std::size_t pos) : s_(s), pos_(pos) {}
  std::size_t pos() const { return pos_; }

  // A comment counts as space. Its line end is left for the next round of the loop, which takes it
  // as an ordinary blank.
  FUZZ_NO_COVERAGE void skip_space() {
    while (pos_ < s_.size()) {
      if (is_space(s_[pos_])) {
        ++pos_;
      } else if (s_[pos_] == '%') {
        while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  // Empty at a delimiter or at the end of the bytes; the delimiter is left for the caller. Callers
  // treat the empty word as a mismatch.
  FUZZ_NO_COVERAGE std::string keyword() {
    skip_space();
    std::size_t from = pos_;
    while (pos_ < s_.size() && !is_space(s_[pos_]) && !is_delim(s_[pos_])) ++pos_;
    return std::string(s_.substr(from, pos_ - from));
  }

  FUZZ_NO_COVERAGE void expect(std::string_view word) {
    std::size_t at = pos_;
    if (keyword() != word) fault("no '" + std::string(word) + "' at " + std::to_string(at));
  }

  // Digits only: a sign or a point faults, as object numbers, generations and offsets have
  // neither.
  FUZZ_NO_COVERAGE long integer() {
    std::string k = keyword();
    if (k.empty() || k.find_first_not_of("0123456789") != std::string::npos) {
      fault("no integer at " + std::to_string(pos_) + ": '" + k + "'");
    }
    return std::stol(k);
  }

  FUZZ_NO_COVERAGE Object object(int depth = 0) {
    // Arrays and dictionaries recurse, so a long run of "[" would otherwise use up the stack.
    if (depth > 64) fault("objects nested too deep");
    skip_space();
    if (pos_ >= s_.size()) fault("the file ends inside an object");
    char c = s_[pos_];
    if (c == '/') {
      ++pos_;
      std::size_t from = pos_;
      while (pos_ < s_.size() && !is_space(s_[pos_]) && !is_delim(s_[pos_])) ++pos_;
      return {Name{std::string(s_.substr(from, pos_ - from))}};
    }
    if (c == '[') {
      ++pos_;
      auto a = std::make_shared<Array>();
      for (;;) {
        skip_space();
        if (pos_ >= s_.size()) fault("an array without its end");
        if (s_[pos_] == ']') break;
        a->push_back(object(depth + 1));
      }
      ++pos_;
      return {a};
    }
    // Must come before the test for a single "<", which would take a dictionary for a hex string.
    if (c == '<' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '<') {
      pos_ += 2;
      auto d = std::make_shared<Dict>();
      for (;;) {
        skip_space();
        // The end of the bytes needs no test of its own: object() faults there, and on a lone ">".
        if (pos_ + 1 < s_.size() && s_[pos_] == '>' && s_[pos_ + 1] == '>') break;
        // The key is read as any object and then checked, so a key that is no name is reported.
        // Where a key is repeated, the last value stays.
        Object key = object(depth + 1);
        auto name = std::get_if<Name>(&key.v);
        if (!name) fault("a dictionary key that is no name at " + std::to_string(pos_));
        (*d)[name->name] = object(depth + 1);
      }
      pos_ += 2;
      return {d};
    }
    if (c == '<') return {hex_string()};
    if (c == '(') return {literal_string()};
    std::string k = keyword();
    if (k == "true") return {true};
    if (k == "false") return {false};
    if (k == "null") return {Null{}};
    // The word is empty when a stray delimiter such as ")" or "}" stands where a value should.
    if (k.empty() || k.find_first_not_of("+-.0123456789") != std::string::npos) {
      fault("'" + k + "' is no object, at " + std::to_string(pos_));
    }
    // "N G R" is a reference.
    std::size_t save = pos_;
    // Only a plain run of digits can begin a reference, so "-1" or "1.5" skips the look ahead.
    if (k.find_first_not_of("0123456789") == std::string::npos) {
      std::string g = keyword();
      if (!g.empty() && g.find_first_not_of("0123456789") == std::string::npos &&
          keyword() == "R") {
        return {Ref{std::stol(k), std::stol(g)}};
      }
    }
    // Gives back the words read ahead. In "[12 0 5]" the look ahead from 12 reads 0 and 5, finds
    // no R and returns to just after 12, so that 0 and 5 become elements of their own.
    pos_ = save;
    return {std::stod(k)};
  }

 private:
  FUZZ_NO_COVERAGE std::string hex_string() {
    ++pos_;
    std::string digits;
    while (pos_ < s_.size() && s_[pos_] != '>') {
      char c = s_[pos_++];
      if (is_space(c)) continue;
      if (!std::isxdigit(static_cast<unsigned char>(c)))
        fault("a hex string with '" + std::string(1, c) + "'");
      digits += c;
    }
    if (pos_ >= s_.size()) fault("a hex string without its end");
    ++pos_;
    // An odd last digit counts as if a 0 followed: "<486>" gives the bytes 48 and 60 in hex.
    if (digits.size() % 2) digits += '0';
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
      out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return out;
  }

  FUZZ_NO_COVERAGE std::string literal_string() {
    ++pos_;
    std::string out;
    // Balanced parentheses need no backslash, so only the one that brings the depth to 0 ends the
    // string: "(a(b)c)" gives "a(b)c".
    int depth = 1;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '\\') {
        if (pos_ >= s_.size()) break;
        char e = s_[pos_++];
        switch (e) {
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          // A backslash before a line end continues the string and adds nothing; CR LF is taken as
          // one line end.
          case '\r':
            if (pos_ < s_.size() && s_[pos_] == '\n') ++pos_;
            break;
          case '\n':
            break;
          default:
            // One to three octal digits, the first already read: "\053" is 5 * 8 + 3 = 43, a "+",
            // while "\0533" is that "+" and then a "3". A value above 255 keeps its low eight
            // bits.
            if (e >= '0' && e <= '7') {
              int v = e - '0';
              for (int k = 0; k < 2 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7';
                   ++k) {
                v = v * 8 + (s_[pos_++] - '0');
              }
              out += static_cast<char>(v);
            } else {
              // The backslash is dropped before any other character, which is also how "\(", "\)"
              // and "\\" are read.
              out += e;
            }
        }
      } else if (c == '(') {
        ++depth;
        out += c;
      } else if (c == ')') {
        if (--depth == 0) return out;
        out += c;
      } else {
        out += c;
      }
    }
    // Also reached when a backslash is the last byte.
    fault("a string without its end");
  }

  std::string_view s_;
  std::size_t pos_;
};

// An indirect object of the file: its value and, for a stream, its bytes
// as they stand in the file.
struct Indirect {
  Object value;
  // Still encoded, a view into the file; decoded() gives the contents. Empty for an object that is
  // no stream.
  std::string_view raw_stream;
  bool is_stream = false;
};

FUZZ_NO_COVERAGE inline const Object* get(const Dict& d, const std::string& key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}

FUZZ_NO_COVERAGE inline long get_int(const Dict& d, const std::string& key, long otherwise = -1) {
  const Object* o = get(d, key);
  if (!o) return otherwise;
  const double* n = o->number();
  if (!n || *n != static_cast<double>(static_cast<long>(*n))) fault("/" + key + " is no integer");
  return static_cast<long>(*n);
}

// The object "num gen obj ... endobj" at offset; a stream's /Length may be
// another object, which `length_of` looks up.
FUZZ_NO_COVERAGE inline Indirect object_at(std::string_view file, std::size_t offset, long num,
                                           const std::function<long(const Ref&)>& length_of) {
  if (offset >= file.size()) fault("object " + std::to_string(num) + " lies past the end");
  Parser p(file, offset);
  // Catches an offset that lands on some other object's header.
  if (p.integer() != num) fault("the offset of object " + std::to_string(num) + " holds another");
  p.integer();
  p.expect("obj");
  Indirect ind;
  ind.value = p.object();
  std::size_t after = p.pos();
  std::string k = p.keyword();
  if (k == "stream") {
    const Dict* d = ind.value.dict();
    if (!d) fault("a stream without a dictionary");
    std::size_t start = p.pos();
    // The keyword is followed by LF or CR LF, never a CR alone. skip_space would not do here, as
    // the stream's own first bytes may look like blanks.
    if (start < file.size() && file[start] == '\r') ++start;
    if (start >= file.size() || file[start] != '\n') fault("'stream' not followed by its line end");
    ++start;
    const Object* lo = get(*d, "Length");
    // A missing /Length comes back as -1 and faults in the next test.
    long length = lo && lo->ref() ? length_of(*lo->ref()) : get_int(*d, "Length");
    if (length < 0 || start + static_cast<std::size_t>(length) > file.size()) {
      fault("object " + std::to_string(num) + ": a /Length past the end");
    }
    ind.raw_stream = file.substr(start, static_cast<std::size_t>(length));
    ind.is_stream = true;
    // Holds /Length to the file: parsing resumes exactly that many bytes on, and anything but
    // blanks or a comment before "endstream" faults.
    Parser q(file, start + static_cast<std::size_t>(length));
    q.expect("endstream");
    q.expect("endobj");
  } else if (k != "endobj") {
    fault("object " + std::to_string(num) + " goes on past its value at " + std::to_string(after));
  }
  return ind;
}

FUZZ_NO_COVERAGE inline std::string inflate(std::string_view in) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) fault("inflateInit");
  std::string out;
  char buf[16384];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    // The leading :: picks zlib's function rather than this one of the same name.
    rc = ::inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      // z_stream has no destructor, so zlib's state is freed by hand before the fault is thrown.
      inflateEnd(&z);
      fault("a Flate stream that does not inflate");
    }
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  // The loop also stops when the input is used up and the buffer was not filled; without the end
  // mark by then, the data is incomplete.
  if (rc != Z_STREAM_END) fault("a Flate stream cut short");
  return out;
}

// The PNG predictors of /DecodeParms: each row a filter byte and Columns
// bytes.
FUZZ_NO_COVERAGE inline std::string unpredict(const std::string& in, long columns) {
  if (columns <= 0) fault("/Columns is not positive");
  const std::size_t row = static_cast<std::size_t>(columns);
  // With 4 columns each row takes 5 bytes, so a stream of 12 bytes faults.
  if (in.size() % (row + 1)) fault("a predicted stream not made of whole rows");
  std::string out;
  // The row above the first one counts as zeros.
  std::string prev(row, '\0');
  for (std::size_t at = 0; at < in.size(); at += row + 1) {
    unsigned filter = static_cast<unsigned char>(in[at]);
    std::string cur = in.substr(at + 1, row);
    for (std::size_t i = 0; i < row; ++i) {
      // The neighbours to the left, above, and above left, with one byte per column. `cur` is
      // decoded in place, so the left one is already its final value, as the filters need.
      unsigned a = i ? static_cast<unsigned char>(cur[i - 1]) : 0;
      unsigned b = static_cast<unsigned char>(prev[i]);
      unsigned c = i ? static_cast<unsigned char>(prev[i - 1]) : 0;
      unsigned x = static_cast<unsigned char>(cur[i]);
      switch (filter) {
        case 0:
          break;
        case 1:
          x += a;
          break;
        case 2:
          x += b;
          break;
        case 3:
          x += (a + b) / 2;
          break;
        case 4: {
          // Paeth: the neighbour nearest to a + b - c is added, ties going to a, then b. With a =
          // 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is taken.
          int p = static_cast<int>(a + b) - static_cast<int>(c);
          int pa = std::abs(p - static_cast<int>(a)), pb = std::abs(p - static_cast<int>(b)),
              pc = std::abs(p - static_cast<int>(c));
          x += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default:
          fault("PNG filter " + std::to_string(filter));
      }
      // The cast keeps the sum modulo 256: 250 + 10 is stored as 4.
      cur[i] = static_cast<char>(x);
    }
    out += cur;
    prev = cur;
  }
  return out;
}

// The decoded bytes of a stream: no filter, or /FlateDecode.
FUZZ_NO_COVERAGE inline std::string decoded(const Indirect& ind) {
  // Call it only for an Indirect with is_stream set: object_at has then made sure that the value
  // is a dictionary.
  const Dict& d = *ind.value.dict();
  const Object* filter = get(d, "Filter");
  if (!filter) return std::string(ind.raw_stream);
  if (const Array* a = filter->array()) {
    if (a->size() != 1) fault("a chain of filters");
    filter = &(*a)[0];
  }
  if (!filter->is_name("FlateDecode")) fault("a filter other than /FlateDecode");
  std::string out = inflate(ind.raw_stream);
  if (const Object* parms = get(d, "DecodeParms")) {
    const Dict* pd = parms->dict();
    if (!pd) fault("/DecodeParms is no dictionary");
    long predictor = get_int(*pd, "Predictor", 1);
    // From 10 on, the filter byte of each row says which predictor applies, so the exact number
    // makes no difference.
    if (predictor >= 10) {
      out = unpredict(out, get_int(*pd, "Columns", 1));
    } else if (predictor != 1) {
      fault("predictor " + std::to_string(predictor));
    }
  }
  return out;
}

// The file, its objects found through the cross-reference stream.
class Document {
 public:
  FUZZ_NO_COVERAGE explicit Document(std::string_view file) : file_(file) {
    if (!file.starts_with("%PDF-1.")) fault("no %PDF-1.x header");
    // The last one in the file counts, as stream data before it could hold the same word.
    const std::size_t sx = file.rfind("startxref");
    if (sx == std::string_view::npos) fault("no startxref");
    Parser p(file, sx + 9);
    const long xref_offset = p.integer();
    std::size_t end = p.pos();
    while (end < file.size() && is_space(file[end])) ++end;
    if (file.substr(end) != "%%EOF\n" && file.substr(end) != "%%EOF") {
      fault("startxref not followed by %%EOF at the end");
    }
    // The stream's own number is not known yet, so it is read first and then given to object_at,
    // which reads the header again.
    Parser head(file, static_cast<std::size_t>(xref_offset));
    const long xref_num = head.integer();
    // The table that would locate another object is not built yet, so /Length has to be direct
    // here.
    Indirect xref = object_at(file, static_cast<std::size_t>(xref_offset), xref_num,
                              [](const Ref&) -> long { fault("an indirect /Length of the xref"); });
    if (!xref.is_stream) fault("startxref points at no cross-reference stream");
    const Dict& d = *xref.value.dict();
    if (!get(d, "Type") || !get(d, "Type")->is_name("XRef")) fault("startxref: no /Type /XRef");
    if (get(d, "Prev")) fault("a /Prev: the file was written in more than one go");
    // A cross-reference stream's dictionary doubles as the trailer, with /Root, /Info and /ID in
    // it.
    trailer_ = d;
    const long size = get_int(d, "Size");
    if (size <= 0) fault("no /Size");
    const Object* w = get(d, "W");
    if (!w || !w->array() || w->array()->size() != 3) fault("/W is not three widths");
    long widths[3];
    for (int i = 0; i < 3; ++i) {
      const double* n = (*w->array())[static_cast<std::size_t>(i)].number();
      // Eight bytes are what a field of 64 bits can take.
      if (!n || *n < 0 || *n > 8) fault("a /W width out of range");
      widths[i] = static_cast<long>(*n);
    }
    // Pairs of first number and count; without /Index, one run from 0 to /Size.
    std::vector<long> index = {0, size};
    if (const Object* ix = get(d, "Index")) {
      index.clear();
      if (!ix->array() || ix->array()->size() % 2) fault("/Index is not pairs");
      for (const Object& o : *ix->array()) {
        if (!o.number()) fault("/Index holds no number");
        index.push_back(static_cast<long>(*o.number()));
      }
    }
    const std::string table = decoded(xref);
    const std::size_t entry = static_cast<std::size_t>(widths[0] + widths[1] + widths[2]);
    std::size_t at = 0;
    for (std::size_t r = 0; r < index.size(); r += 2) {
      for (long k = 0; k < index[r + 1]; ++k) {
        if (at + entry > table.size()) fault("the cross-reference stream is short of entries");
        // A width of 0 leaves the default, which is type 1 for the first field. The others are
        // read high byte first: with widths 1 2 1, the bytes 01 01 2C 00 give type 1, offset 300
        // and 0.
        std::uint64_t f[3] = {1, 0, 0};
        for (int i = 0; i < 3; ++i) {
          if (widths[i] == 0) continue;
          f[i] = 0;
          for (long b = 0; b < widths[i]; ++b)
            f[i] = f[i] << 8 | static_cast<unsigned char>(table[at++]);
        }
        entries_[index[r] + k] = {f[0], f[1], f[2]};
      }
    }
    if (at != table.size()) fault("the cross-reference stream has bytes past its entries");
    // A number listed twice takes one place in the map, so repeats show up here as well as gaps.
    if (entries_.size() != static_cast<std::size_t>(size))
      fault("/Size is not the count of entries");
    // count() comes first because operator[] would add an entry for a missing number.
    if (entries_.count(0) == 0 || entries_[0][0] != 0) fault("object 0 is not free");
    if (entries_.count(xref_num) == 0 || entries_[xref_num][0] != 1 ||
        entries_[xref_num][1] != static_cast<std::uint64_t>(xref_offset)) {
      fault("the cross-reference stream does not list itself where it is");
    }
  }

  // Every object listed, resolved: a fault for any that is not where its
  // entry says.
  FUZZ_NO_COVERAGE void resolve_all() {
    for (const auto& [num, e] : entries_) {
      // Free entries are skipped, since object() faults on them.
      if (e[0] != 0) object(num);
    }
  }

  // Parses on the first request and answers from the cache after that. The reference stays good
  // while further objects are loaded, because a std::map does not move its elements on insertion;
  // callers hold pointers into one object while they resolve others.
  FUZZ_NO_COVERAGE const Indirect& object(long num) {
    if (auto it = cache_.find(num); it != cache_.end()) return it->second;
    auto e = entries_.find(num);
    if (e == entries_.end() || e->second[0] == 0)
      fault("object " + std::to_string(num) + " is not listed");
    if (e->second[0] == 1) {
      // The length may itself be an object, even one in an object stream, so the lookup comes back
      // through object().
      Indirect ind = object_at(file_, e->second[1], num, [this](const Ref& r) {
        const double* n = object(r.num).value.number();
        if (!n || *n < 0) fault("an indirect /Length that is no length");
        return static_cast<long>(*n);
      });
      return cache_[num] = ind;
    }
    if (e->second[0] != 2) fault("an entry of type " + std::to_string(e->second[0]));
    const long stm = static_cast<long>(e->second[1]);
    auto se = entries_.find(stm);
    // An object stream has to be of type 1, which also keeps the call to object(stm) below from
    // leading into a further object stream.
    if (se == entries_.end() || se->second[0] != 1)
      fault("an object stream that is not in the file itself");
    const Indirect& os = object(stm);
    const Dict* d = os.value.dict();
    if (!os.is_stream || !get(*d, "Type") || !get(*d, "Type")->is_name("ObjStm")) {
      fault("object " + std::to_string(stm) + " is no object stream");
    }
    const long n = get_int(*d, "N"), first = get_int(*d, "First");
    // Kept per stream, so that the many objects of one stream do not each inflate it again.
    std::string& body = streams_[stm];
    if (body.empty()) body = decoded(os);
    if (first < 0 || static_cast<std::size_t>(first) > body.size())
      fault("/First past the stream's end");
    const std::uint64_t i = e->second[2];
    if (static_cast<long>(i) >= n) fault("an index past the object stream's /N");
    // The body opens with /N pairs of object number and offset. They vary in length, so they are
    // read in turn up to the wanted one: index 2 takes three pairs.
    Parser p(body, 0);
    long onum = -1, off = -1;
    for (std::uint64_t k = 0; k <= i; ++k) {
      onum = p.integer();
      off = p.integer();
    }
    if (onum != num)
      fault("object stream " + std::to_string(stm) + " holds another object at that index");
    // Offsets count from /First, not from the start of the body: /First 20 and offset 15 mean byte
    // 35.
    Parser q(body, static_cast<std::size_t>(first + off));
    Indirect ind;
    // Objects in here stand without "obj" and "endobj" and are never streams, so is_stream stays
    // false.
    ind.value = q.object();
    return cache_[num] = ind;
  }

  // Follows one reference. A direct value is returned as the argument itself, so the result lives
  // no longer than what was passed in.
  FUZZ_NO_COVERAGE const Object& resolve(const Object& o) {
    if (const Ref* r = o.ref()) return object(r->num).value;
    return o;
  }

  const Dict& trailer() const { return trailer_; }

 private:
  std::string_view file_;
  Dict trailer_;
  // By object number: type, then two fields that depend on it. Type 0 is free, 1 has the offset in
  // the file, 2 has the object stream's number and the index in it.
  std::map<long, std::array<std::uint64_t, 3>> entries_;
  std::map<long, Indirect> cache_;
  // Decoded object streams, by the stream's object number.
  std::map<long, std::string> streams_;
};

}  // namespace fuzz::pdf

#endif  // FUZZ_PDF_STRUCTURE_H_
