/*
 * Repeats a run on fresh in-memory file systems, interrupting it at a different write each time.
 * The uninterrupted run supplies the write count and the full console texts that the interrupted
 * ones are compared with. This relies on the run making the same writes each time.
 */
#include "testing/interrupt_sweep.h"

#include "dos/interrupt.h"
#include "testing/testing.h"

namespace testing_support {
namespace {

// A negative interrupt_before, as for the complete run, raises no interrupt.
SweptRun run_once(const InterruptSweep& sweep, std::int64_t interrupt_before) {
  dos::MemEnv env;
  sweep.setup(env);
  if (interrupt_before == 0) env.interrupt();
  if (interrupt_before > 0) env.interrupt_at_write(interrupt_before);
  dos::StringConsole console(sweep.stdin_data);
  SweptRun r;
  r.write = interrupt_before;
  r.status = sweep.run(env, console);
  r.out = console.out_text();
  r.err = console.err_text();
  r.files = env.files();
  r.writes_made = env.writes();
  return r;
}

bool starts(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

SweepResult sweep_interrupts(const InterruptSweep& sweep,
                             const std::function<void(const SweptRun&)>& more) {
  SweepResult result;
  result.complete = run_once(sweep, -1);
  // The complete run's files are those after it finished, so the starting state needs a separate
  // setup.
  dos::MemEnv fresh;
  sweep.setup(fresh);
  const std::map<std::string, std::string> before = fresh.files();
  result.writes = result.complete.writes_made;
  // Both ends count: a run with 3 writes is interrupted 4 times, at 0, 1, 2 and 3.
  for (std::int64_t n = 0; n <= result.writes; ++n) {
    SCOPED_TRACE("interrupted before write " + std::to_string(n));
    SweptRun r = run_once(sweep, n);
    EXPECT_EQ(r.status, dos::kInterrupted);
    EXPECT_TRUE(starts(result.complete.out, r.out)) << escape_bytes(r.out);
    EXPECT_TRUE(starts(result.complete.err, r.err)) << escape_bytes(r.err);
    EXPECT_EQ(r.files.size(), before.size());
    for (const auto& [name, data] : before) {
      auto it = r.files.find(name);
      if (it == r.files.end()) {
        ADD_FAILURE() << "missing: " << name;
      } else {
        EXPECT_TRUE(bytes_equal(data, it->second)) << name;
      }
    }
    for (const auto& [name, data] : r.files) {
      if (!before.count(name)) ADD_FAILURE() << "left behind: " << name;
    }
    // The expectations above don't stop the loop, so more also sees runs that failed them.
    if (more) more(r);
  }
  return result;
}

}  // namespace testing_support
