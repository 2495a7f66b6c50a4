/*
 * Files are written and read in binary mode, so line ends and Ctrl-Z reach a test unchanged.
 * Comparisons that fail print both sides through the escaper. The two converters work on strings
 * alone and model DOS text translation without touching a file.
 */
#include "testing/testing.h"

#include <fstream>
#include <random>
#include <sstream>

namespace testing_support {

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0;; ++attempt) {
    fs::path p = fs::temp_directory_path() /
                 ("tavro-test-" + std::to_string(rd()) + "-" + std::to_string(attempt));
    std::error_code ec;
    // True only when this call made the directory. A name already taken gives false and the loop
    // draws another; after 102 failures (attempts 0 to 101) the constructor throws.
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
    if (attempt > 100) throw std::runtime_error("cannot create a temporary directory");
  }
}

TempDir::~TempDir() { remove_tree(path_); }

fs::path utf8_path(std::string_view name) {
  return fs::path(std::u8string(name.begin(), name.end()));
}

void write_file(const fs::path& path, std::string_view contents) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::optional<std::string> read_file(const fs::path& path) {
  std::error_code ec;
  // On POSIX a directory may open for reading, which would pass for an empty file.
  if (fs::is_directory(path, ec)) return std::nullopt;
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string escape_bytes(std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    // Where char is signed, 0xE9 would be negative and its shift would index outside hex;
    // unsigned, it gives \xE9.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

::testing::AssertionResult bytes_equal(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  // Up to 40 bytes of context: at 100 gives from 60, at 10 gives 0. from never passes the end of
  // either side, so substr cannot throw.
  std::size_t from = at > 40 ? at - 40 : 0;
  return ::testing::AssertionFailure()
         << "bytes differ at offset " << at << " (expected " << expected.size() << " bytes, got "
         << actual.size() << ")\n--- expected from offset " << from << ":\n"
         << escape_bytes(expected.substr(from, 120)) << "\n--- actual from offset " << from << ":\n"
         << escape_bytes(actual.substr(from, 120));
}

std::string dos_text(std::string_view unix_text) {
  std::string out;
  out.reserve(unix_text.size() + unix_text.size() / 16);
  for (char c : unix_text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string dos_read_write(std::string_view raw) {
  std::string out;
  for (char c : raw) {
    if (c == 0x1A) break;
    // Dropping CR before LF adds one leaves "a\r\nb" as it is, with no doubled CR.
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace testing_support
