// An interrupt at every write, in memory: a run is made once as it is,
// counting its writes, and then again for each of them with the interrupt
// raised just before that write (and once before the run begins), each
// time on a fresh file system. Every interrupted run must end with the
// status of an interrupted run, say nothing the complete run would not
// have said up to there, and leave every file exactly as it was.
#ifndef TESTING_INTERRUPT_SWEEP_H_
#define TESTING_INTERRUPT_SWEEP_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "dos/console.h"
#include "dos/mem_env.h"

namespace testing_support {

struct InterruptSweep {
  // Lays out the files of each run.
  std::function<void(dos::MemEnv&)> setup;
  // The run: its exit status.
  std::function<int(dos::Env&, dos::Console&)> run;
  std::string stdin_data;
};

struct SweptRun {
  std::int64_t write = 0;  // the interrupt came before this write; 0: before the run
  int status = 0;
  std::string out, err;
  std::map<std::string, std::string> files;
  std::int64_t writes_made = 0;
};

// The complete run, and how many interrupted runs followed it.
struct SweepResult {
  SweptRun complete;
  std::int64_t writes = 0;
};

// Checks every interrupted run as said above, and hands it to `more` (when
// given) for the caller's own checks.
SweepResult sweep_interrupts(const InterruptSweep& sweep,
                             const std::function<void(const SweptRun&)>& more = {});

}  // namespace testing_support

#endif  // TESTING_INTERRUPT_SWEEP_H_
