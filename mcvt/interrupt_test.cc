// MCVT stopped at every write: each run ends as an interrupted one and
// leaves the user's files exactly as they were.
#include "dos/interrupt.h"

#include <gtest/gtest.h>

#include "dos/mem_env.h"
#include "mcvt/cli.h"
#include "mcvt/macro_fixtures.h"
#include "testing/interrupt_sweep.h"

namespace mcvt {
namespace {

using fixtures::macro_file;
using testing_support::InterruptSweep;
using testing_support::sweep_interrupts;

int run(dos::Env& env, dos::Console& console, const std::string& arg) {
  Session session{env, console};
  return run_mcvt(session, {arg});
}

// Several macros of many codes, so that the text runs to several blocks.
std::string big_macro_file() {
  std::vector<fixtures::Record> records;
  for (int m = 0; m < 26; ++m) {
    std::vector<int> codes;
    for (int i = 0; i < 500; ++i) codes.push_back(i % 7 ? 263 + m : 'a' + m);
    records.push_back({m, "macro" + std::to_string(m), codes});
  }
  return macro_file(2, records);
}

TEST(McvtInterrupted, AtEveryWriteOfAnExpansionACompilationAndTheChart) {
  const std::string mac = big_macro_file();
  std::string text;
  {
    dos::MemEnv env;
    env.put("BIG.MAC", mac);
    dos::StringConsole console;
    ASSERT_EQ(run(env, console, "big.mac"), 0);
    text = *env.get("big.m");
  }
  struct Case {
    const char* what;
    std::string arg;
    std::function<void(dos::MemEnv&)> setup;
  };
  const Case cases[] = {
      {"expansion over an older text", "big.mac",
       [&](dos::MemEnv& env) {
         env.put("BIG.MAC", mac);
         env.put("BIG.M", "* my own edits\r\n");
       }},
      {"compilation over older macros", "big.m",
       [&](dos::MemEnv& env) {
         env.put("BIG.M", text);
         env.put("BIG.MAC", "\x02\x00 older macros");
       }},
      {"compilation of a new file", "big.m", [&](dos::MemEnv& env) { env.put("BIG.M", text); }},
      {"the chart over an older one", "-c",
       [](dos::MemEnv& env) { env.put("CHART.TXT", "an older chart\r\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InterruptSweep sweep;
    sweep.setup = c.setup;
    sweep.run = [&](dos::Env& env, dos::Console& console) { return run(env, console, c.arg); };
    auto result = sweep_interrupts(sweep, [](const testing_support::SweptRun& r) {
      // Nothing is said after the line that names the output.
      EXPECT_EQ(r.out.find("conversion successful."), std::string::npos);
      EXPECT_EQ(r.out.find("error"), std::string::npos);
    });
    EXPECT_EQ(result.complete.status, 0);
    EXPECT_GE(result.writes, 1);
  }
}

// Many blocks: the run stops at the next block after the interrupt, not
// only at the rename.
TEST(McvtInterrupted, StopsAtTheNextBlock) {
  std::vector<int> codes(400000, 263);  // 2.8 MB of text, three blocks of the stream
  {
    dos::MemEnv env;
    env.put("LONG.MAC", macro_file(2, {{0, "long", codes}}));
    dos::StringConsole console;
    ASSERT_EQ(run(env, console, "long.mac"), 0);
    ASSERT_EQ(env.writes(), 3);
  }
  dos::MemEnv env;
  env.put("LONG.MAC", macro_file(2, {{0, "long", codes}}));
  env.put("LONG.M", "mine");
  env.interrupt_at_write(1);
  dos::StringConsole console;
  EXPECT_EQ(run(env, console, "long.mac"), dos::kInterrupted);
  // Nothing is written after the interrupt: not the block buffered when it
  // came, nor the third of a complete run.
  EXPECT_EQ(env.writes(), 1);
  EXPECT_EQ(console.out_text(), "\nwriting long.m...\n");
  EXPECT_EQ(env.files().size(), 2u);
  EXPECT_EQ(env.get("LONG.M"), "mine");
}

}  // namespace
}  // namespace mcvt
