// Building blocks of the MCVT tests: macro files put together record by
// record, and the text that expansion writes.
#ifndef MCVT_MACRO_FIXTURES_H_
#define MCVT_MACRO_FIXTURES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace mcvt::fixtures {

inline std::string word(int w) {
  auto u = static_cast<std::uint16_t>(w);
  return std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

inline std::string words(const std::vector<int>& ws) {
  std::string out;
  for (int w : ws) out += word(w);
  return out;
}

// A name field of the given size: the name, then zeros, or `filler` after
// the first NUL.
inline std::string name_field(const std::string& name, std::size_t size, char filler = '\0') {
  std::string f = name.substr(0, size);
  if (f.size() < size) {
    f += '\0';
    f.append(size - f.size(), filler);
  }
  return f;
}

struct Record {
  int index;
  std::string name;
  std::vector<int> codes;
};

// A well-formed macro file of the given version.
inline std::string macro_file(int version, const std::vector<Record>& records) {
  std::string out = word(version);
  for (const auto& r : records) {
    out += word(r.index) + name_field(r.name, version == 1 ? 11 : 21);
    out += words(r.codes) + word(0);
  }
  return out;
}

inline const std::string kBanner =
    "*******************************\r\n"
    "*  TAVRO Text Editing System  *\r\n"
    "*    keystroke macro file     *\r\n"
    "*******************************\r\n"
    "\r\n"
    "\r\n";

}  // namespace mcvt::fixtures

#endif  // MCVT_MACRO_FIXTURES_H_
