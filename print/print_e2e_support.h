// What the end-to-end tests of ref2pdf and refbook --pdf share: the
// programs run in a scratch directory, and the poppler tools that look at
// what they made.
#ifndef PRINT_PRINT_E2E_SUPPORT_H_
#define PRINT_PRINT_E2E_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "testing/testing.h"

namespace print_e2e {

// TAB, LF, FF, CR and Ctrl-Z: the bytes that are a text's layout, not
// characters it shows.
inline bool is_layout_byte(int b) {
  return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x1A;
}

// Every byte a text shows, in lines of CR LF: one ends wherever the text
// reaches one byte short of a multiple of `wrap`.
inline std::string every_shown_byte(std::size_t wrap) {
  std::string text;
  for (int b = 0; b < 256; ++b) {
    if (is_layout_byte(b)) continue;
    text += static_cast<char>(b);
    if (text.size() % wrap == wrap - 1) text += "\r\n";
  }
  return text;
}

// The bytes 0x80 to 0xFF, 32 to a CR LF line: a code page's upper half.
inline std::string upper_half_text() {
  std::string text;
  for (int b = 0x80; b < 0x100; ++b) {
    text += static_cast<char>(b);
    if (b % 32 == 31) text += "\r\n";
  }
  return text;
}

// A program found on PATH, or nothing.
inline std::optional<std::string> tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::filesystem::path p = std::filesystem::path(dir) / name;
    std::error_code ec;
    if (!dir.empty() && std::filesystem::is_regular_file(p, ec)) return p.string();
  }
  return std::nullopt;
}

// The standard output of a tool that must succeed.
inline std::string run_tool(const std::string& name, const std::vector<std::string>& args,
                            const testing_support::TempDir& dir) {
  testing_support::RunResult r = testing_support::run_program(*tool(name), args, dir.path());
  EXPECT_EQ(r.exit_status, 0) << name << ": " << r.err;
  return r.out;
}

inline testing_support::RunResult ref2pdf(const testing_support::TempDir& dir,
                                          const std::vector<std::string>& args) {
  return testing_support::run_program(REF2PDF_EXE, args, dir.path());
}

// pdfinfo's value for a key ("Pages", "Page size").
inline std::string info(const testing_support::TempDir& dir, const std::string& pdf,
                        const std::string& key) {
  std::stringstream lines(run_tool("pdfinfo", {pdf}, dir));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(key + ":")) {
      std::size_t v = line.find_first_not_of(' ', key.size() + 1);
      return v == std::string::npos ? "" : line.substr(v);
    }
  }
  ADD_FAILURE() << "pdfinfo gives no " << key;
  return "";
}

// A help text of one topic whose rows hold the glyphs of the upper half and
// of the control bytes in a fixed random order: the font's subset and the
// content make a PDF larger than its manual, so that a disk may hold the
// manual and not the PDF.
inline std::string noisy_help() {
  std::vector<char> glyphs;
  for (int b = 0x80; b < 0xFF; ++b) glyphs.push_back(static_cast<char>(b));
  for (int b = 0x01; b < 0x20; ++b) {
    if (!is_layout_byte(b)) glyphs.push_back(static_cast<char>(b));
  }
  std::string help = "!Noise\r\n";
  std::uint32_t seed = 12345;
  for (int row = 0; row < 150; ++row) {
    for (int col = 0; col < 70; ++col) {
      seed = seed * 1103515245u + 12345u;
      help += glyphs[(seed >> 16) % glyphs.size()];
    }
    help += "\r\n";
  }
  return help;
}

}  // namespace print_e2e

#endif  // PRINT_PRINT_E2E_SUPPORT_H_
