// The console of this build as another process sees it through pipes: the
// bytes must be those the programs wrote, on every host, for the end-to-end
// tests and for users who redirect the output.
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace dos {
namespace {

using testing_support::bytes_equal;
using testing_support::run_program;
using testing_support::TempDir;

TEST(ConsoleProcess, PipesGetTheBytesUnchanged) {
  struct Case {
    std::string action, stdin_data, out, err;
    int status;
  } cases[] = {
      {"lines", "", "one\ntwo\n", "three\n", 0},
      // Not a terminal: no UTF-8 glyphs, the CP437 bytes themselves.
      {"glyphs", "", "\xFA\xFE\n", "\xFE\xFA\n", 0},
      // Output through the C library gets no CR either.
      {"stdio", "", "a\nb\n", "c\n", 0},
      {"echo", "60\nsecond line\n", "[60]\n[second line]\n2\n", "", 0},
      {"echo", "no newline", "[no newline]\n1\n", "", 0},
      {"echo", "\n\n", "[]\n[]\n2\n", "", 0},
      {"echo", "", "0\n", "", 0},
      {"", "", "", "usage: console_probe lines|glyphs|stdio|flood|echo\n", 1},
  };
  TempDir t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action + " with input " + testing_support::escape_bytes(c.stdin_data));
    auto r = run_program(CONSOLE_PROBE, {c.action}, t.path(), {c.stdin_data, std::nullopt});
    EXPECT_TRUE(bytes_equal(c.out, r.out));
    EXPECT_TRUE(bytes_equal(c.err, r.err));
    EXPECT_EQ(r.exit_status, c.status);
  }
}

TEST(ConsoleProcess, LargeInputAndOutputDoNotDeadlock) {
  // Each more than any pipe buffer holds. The input is kept just past that:
  // it is read a byte at a time, which is slow under Wine.
  std::string input;
  for (int i = 0; i < 7000; ++i) input += "line " + std::to_string(i) + "\n";
  TempDir t;
  auto r = run_program(CONSOLE_PROBE, {"echo"}, t.path(), {input, std::nullopt});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out.size(), input.size() + 2 * 7000 + 5);
  EXPECT_TRUE(r.out.ends_with("[line 6999]\n7000\n"));

  r = run_program(CONSOLE_PROBE, {"flood"}, t.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out.size(), 256u * 1024);
  EXPECT_EQ(r.err, r.out);
}

}  // namespace
}  // namespace dos
