/*
 * Checks the PDF writer from its text helpers up to a whole file. The number, string and hash
 * tests compare results with known text or with each other. The file tests write through PdfFile
 * into an in-memory environment, and one of them reads the bytes back: startxref gives the
 * cross-reference stream, whose table leads to the objects. stream_at cuts a stream out of the
 * file and passes it to inflate_all when its dictionary names Flate. The last test limits the
 * space and expects the failure to reach finish.
 */
#include "print/pdf_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "dos/mem_env.h"

namespace {

TEST(PdfNumber, WritesFewDigitsTheSameEverywhere) {
  // With three decimals, -0.0001 scales to -0.1 and rounds to 0 before the sign is looked at, so
  // no "-0" appears. 0.0005 scales to 0.5, which llround takes away from zero to 1. 841.8899
  // becomes 841890, and the trailing zero of its fraction goes.
  const std::pair<double, std::string> cases[] = {
      {0, "0"},
      {12, "12"},
      {-0.0001, "0"},
      {595.276, "595.276"},
      {7.2, "7.2"},
      {-18.5, "-18.5"},
      {0.0005, "0.001"},
      {841.8899, "841.89"},
      {1e9, "1000000000"},
      {-0.25, "-0.25"},
      {2.9999, "3"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(print::pdf_number(value), text) << value;
  EXPECT_EQ(print::pdf_number(0.6390041, 6), "0.639004");
  EXPECT_EQ(print::pdf_number(0.5, 6), "0.5");
}

TEST(PdfStrings, LiteralsEscapeAndTextOutsideAsciiIsUtf16) {
  EXPECT_EQ(print::pdf_literal("a(b)c\\d"), "(a\\(b\\)c\\\\d)");
  // The explicit lengths keep the zero byte, which would otherwise end the literal. The expected 8
  // are two parentheses, two escapes of two characters, and two bytes passed through as they are.
  EXPECT_EQ(print::pdf_literal(std::string("\r\n\x00\xFF", 4)), std::string("(\\r\\n\x00\xFF)", 8));
  EXPECT_EQ(print::pdf_text_string("Notes (1)"), "(Notes \\(1\\))");
  // One character outside printable ASCII turns the whole string to UTF-16, its plain letters
  // included.
  EXPECT_EQ(print::pdf_text_string("Caf\xC3\xA9"), "<FEFF00430061006600E9>");
  // Beyond the basic plane: a surrogate pair.
  EXPECT_EQ(print::pdf_text_string("\xF0\x9F\x98\x80"), "<FEFFD83DDE00>");
}

TEST(ContentHash, DependsOnEveryByteAndItsPlace) {
  auto hash = [](std::string_view s) {
    print::ContentHash h;
    h.add(s);
    return h.hex();
  };
  EXPECT_EQ(hash("abc"), hash("abc"));
  EXPECT_EQ(hash("abc").size(), 32u);
  EXPECT_NE(hash("abc"), hash("abd"));
  EXPECT_NE(hash("ab"), hash("ba"));
  // A zero byte leaves the XOR of the first lane unchanged, but the multiplication still moves it
  // off its starting value.
  EXPECT_NE(hash(""), hash(std::string(1, '\0')));
  // However the bytes are handed in.
  print::ContentHash pieces;
  pieces.add("a");
  pieces.add("bc");
  EXPECT_EQ(pieces.hex(), hash("abc"));
}

std::string inflate_all(std::string_view packed) {
  z_stream z{};
  inflateInit(&z);
  // Room for 1 MiB: longer data would not reach Z_STREAM_END in the single inflate call, and the
  // check below would fail.
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// The data of the stream object that begins at `at`.
std::string stream_at(const std::string& pdf, std::size_t at, std::string* dict) {
  std::size_t open = pdf.find("<<", at);
  // The marker is 10 characters long, so the data begins at start + 10, while start + 2 keeps the
  // closing ">>" in the dictionary.
  std::size_t start = pdf.find(">>\nstream\n", open);
  *dict = pdf.substr(open, start + 2 - open);
  std::size_t length_at = dict->find("/Length ");
  std::size_t length = std::stoul(dict->substr(length_at + 8));
  std::string data = pdf.substr(start + 10, length);
  // Finding these 18 characters right after the data proves that /Length is exact.
  EXPECT_EQ(pdf.substr(start + 10 + length, 18), "\nendstream\nendobj\n");
  return dict->find("/FlateDecode") != std::string::npos ? inflate_all(data) : data;
}

// Reads the file back through its cross-reference stream, as a viewer
// does: every object found at its place, in its object stream or as a
// stream object of its own.
TEST(PdfFile, EveryObjectIsWhereTheCrossReferenceSays) {
  dos::MemEnv env;
  std::unique_ptr<dos::File> file = env.open_write("T.PDF");
  print::PdfFile pdf(env, *file);
  // These two are numbered first but put last, so their numbers are out of order in the final
  // object stream.
  int catalog = pdf.reserve();
  int info = pdf.reserve();
  std::map<int, std::string> bodies;
  std::map<int, std::string> streams;
  // More small objects than one object stream holds.
  for (int i = 0; i < 450; ++i) {
    int n = pdf.reserve();
    // Of 450 objects, 150 are streams, half of them raw. The other 300 with the catalog and info
    // make 302: 200 fill one object stream during the loop, and finish writes the remaining 102.
    if (i % 3 == 0) {
      streams[n] = "data of " + std::to_string(n);
      pdf.put_stream(n, "/Kind/Test", streams[n], i % 2 == 0);
    } else {
      bodies[n] = "<</Value " + std::to_string(n) + ">>";
      pdf.put(n, bodies[n]);
    }
  }
  bodies[catalog] = "<</Type/Catalog>>";
  pdf.put(catalog, bodies[catalog]);
  bodies[info] = "<</Title(t)>>";
  pdf.put(info, bodies[info]);
  ASSERT_TRUE(pdf.finish(catalog, info));
  ASSERT_TRUE(file->close());
  const std::string bytes = *env.get("T.PDF");

  ASSERT_TRUE(bytes.starts_with("%PDF-1.5\n"));
  ASSERT_TRUE(bytes.ends_with("%%EOF\n"));
  std::size_t sx = bytes.rfind("startxref\n");
  std::size_t xref_at = std::stoul(bytes.substr(sx + 10));
  std::string dict;
  std::string table = stream_at(bytes, xref_at, &dict);
  EXPECT_NE(dict.find("/Type/XRef"), std::string::npos);
  EXPECT_NE(dict.find("/Root " + std::to_string(catalog) + " 0 R"), std::string::npos);
  // Offsets take four bytes as long as the file stays within 32 bits, which makes each entry 1 + 4
  // + 2 = 7 bytes. The reading below relies on that width.
  EXPECT_NE(dict.find("/W[1 4 2]"), std::string::npos);
  // The identifier is the hash of what came before, the same twice.
  std::size_t id = dict.find("/ID[<");
  ASSERT_NE(id, std::string::npos);
  print::ContentHash h;
  // finish takes the hash before it emits the cross-reference object, so the hashed bytes end
  // where that object starts.
  h.add(std::string_view(bytes).substr(0, xref_at));
  EXPECT_NE(dict.find("/ID[<" + h.hex() + "><" + h.hex() + ">]"), std::string::npos) << dict;

  std::size_t size = std::stoul(dict.substr(dict.find("/Size ") + 6));
  ASSERT_EQ(table.size(), size * 7);
  // Reads a big-endian number of width bytes, starting from bytes into an entry.
  auto field = [&](std::size_t entry, std::size_t from, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < width; ++k)
      v = v << 8 | static_cast<unsigned char>(table[entry * 7 + from + k]);
    return v;
  };
  // Entry 0 is the free one that the constructor adds. A number reserved but never put would look
  // the same.
  EXPECT_EQ(field(0, 0, 1), 0u);
  EXPECT_EQ(field(0, 5, 2), 0xFFFFu);
  std::size_t found = 0;
  for (std::size_t n = 1; n < size; ++n) {
    SCOPED_TRACE("object " + std::to_string(n));
    std::uint64_t type = field(n, 0, 1), second = field(n, 1, 4), third = field(n, 5, 2);
    if (type == 1) {
      ASSERT_EQ(bytes.substr(second, std::to_string(n).size() + 6), std::to_string(n) + " 0 obj");
      auto s = streams.find(static_cast<int>(n));
      // Numbers not in the map belong to streams the writer made itself, the object streams and
      // the cross-reference stream, and are not counted.
      if (s != streams.end()) {
        std::string d;
        EXPECT_EQ(stream_at(bytes, second, &d), s->second);
        EXPECT_NE(d.find("/Kind/Test"), std::string::npos);
        ++found;
      }
      continue;
    }
    // For this type, second is the number of the object stream and third the index within it.
    ASSERT_EQ(type, 2u);
    // Inside an object stream: its index of numbers and offsets.
    ASSERT_EQ(field(second, 0, 1), 1u);
    std::string objdict;
    std::string objects = stream_at(bytes, field(second, 1, 4), &objdict);
    EXPECT_NE(objdict.find("/Type/ObjStm"), std::string::npos);
    std::size_t first = std::stoul(objdict.substr(objdict.find("/First ") + 7));
    std::size_t count = std::stoul(objdict.substr(objdict.find("/N ") + 3));
    ASSERT_LT(third, count);
    std::istringstream index(objects.substr(0, first));
    std::size_t number = 0, offset = 0;
    // The index holds pairs of number and offset, so third + 1 reads end on the wanted pair. The
    // offset counts from /First, where the bodies begin.
    for (std::uint64_t k = 0; k <= third; ++k) index >> number >> offset;
    EXPECT_EQ(number, n);
    const std::string& body = bodies.at(static_cast<int>(n));
    EXPECT_EQ(objects.substr(first + offset, body.size()), body);
    ++found;
  }
  // Guards against objects that the table leaves out or marks wrongly: 302 bodies and 150 streams
  // make 452.
  EXPECT_EQ(found, bodies.size() + streams.size());
}

// A write that fails anywhere fails the file, with the system's words, and
// nothing more is written after it.
TEST(PdfFile, AFailedWriteIsReportedAtTheEnd) {
  // No room at all, less than the 15-byte header, and less than the big stream needs.
  for (std::int64_t space : {0, 10, 300000}) {
    SCOPED_TRACE(space);
    dos::MemEnv env;
    std::unique_ptr<dos::File> file = env.open_write("T.PDF");
    env.set_space(space);
    print::PdfFile pdf(env, *file);
    int root = pdf.reserve();
    int info = pdf.reserve();
    std::string big;
    // Gives over 700,000 digits. The largest product, 199999 * 7919, still fits a 32-bit int.
    for (int i = 0; i < 200000; ++i) big += std::to_string(i * 7919 % 10007);
    // Raw keeps the full size, which overfills the writer's 256 KiB buffer, so the write is tried
    // here and not first in finish.
    pdf.put_stream(pdf.reserve(), "", big, true);
    pdf.put(root, "<<>>");
    pdf.put(info, "<<>>");
    EXPECT_FALSE(pdf.finish(root, info));
    EXPECT_TRUE(pdf.failed());
    // The reason is stored at the first failure only; later flushes drop their bytes without
    // writing.
    EXPECT_EQ(pdf.reason(), std::strerror(ENOSPC));
    file->close();
  }
}

}  // namespace
