// What only the Windows console does.
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace dos {
namespace {

TEST(WindowsConsole, AnswerLinesLoseTheirCr) {
  // cmd.exe and most Windows programs end the lines they pipe with CR LF;
  // a CR elsewhere in the line is the user's.
  testing_support::TempDir t;
  auto r = testing_support::run_program(CONSOLE_PROBE, {"echo"}, t.path(),
                                        {"60\r\na\rb\r\n\r\n", std::nullopt});
  EXPECT_TRUE(testing_support::bytes_equal("[60]\n[a\rb]\n[]\n3\n", r.out));
  EXPECT_EQ(r.exit_status, 0);
}

}  // namespace
}  // namespace dos
