// CHUNKER on Windows, started as cmd.exe starts it: names from the wide
// command line, wildcards expanded by the C runtime.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::list_dir;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::utf8_path;
using testing_support::write_file;

std::string lines(int count, const std::string& line) {
  std::string s;
  for (int i = 0; i < count; ++i) s += line;
  return s;
}

const char kCyrillic[] = "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5";  // 6 letters, 12 bytes

TEST(ChunkerOnWindows, WildcardsNameTheFilesTheyMatch) {
  TempDir dir;
  write_file(dir.path() / utf8_path(std::string(kCyrillic) + ".txt"), lines(300, "line\n"));
  write_file(dir / "other.dat", "x\r\n");
  RunResult r = run_program(CHUNKER_EXE, {"split", "*.txt", "1"}, dir.path());
  EXPECT_EQ(r.exit_status, 0) << r.out;
  const std::string base = std::string(kCyrillic, 8);
  EXPECT_EQ(r.out, "\ncreating " + base + ".001...\ncreating " + base +
                       ".002...\n\nSPLIT operation successfully completed\n\n");
  // A wildcard that matches nothing stays as typed.
  r = run_program(CHUNKER_EXE, {"split", "*.none", "1"}, dir.path());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "\nERROR: could not open '*.none' for read\n\n");
  // The help word is no wildcard for a user either.
  r = run_program(CHUNKER_EXE, {"/?"}, dir.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.out.find("usage: CHUNKER"), std::string::npos) << r.out;
}

// A name with an unpaired surrogate cannot be opened, even beside a file
// whose name has U+FFFD in its place, and is shown with U+FFFD.
TEST(ChunkerOnWindows, ANameUtf8CannotHoldIsNotOpened) {
  TempDir dir;
  write_file(dir.path() / L"a\uFFFD.txt", lines(300, "line\n"));
  RunResult r = run_program(CHUNKER_EXE, {"split", "a\xED\xA0\x80.txt", "1"}, dir.path());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "\nERROR: could not open 'a\xEF\xBF\xBD.txt' for read\n\n");
  r = run_program(CHUNKER_EXE, {"merge", "a\xED\xA0\x80.txt"}, dir.path());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"a\xEF\xBF\xBD.txt"});
}

}  // namespace
