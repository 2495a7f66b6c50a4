// MCVT on a disk that fills up at every byte count of its output: the real
// program expanding, compiling and writing the chart, with a file-size
// limit from 0 up to the size of what it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "testing/fault_sweep.h"
#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::string word(int w) {
  return {static_cast<char>(w & 0xFF), static_cast<char>((w >> 8) & 0xFF)};
}

// Below the size of the new text or macro file, a conversion says "error
// writing to file", not "conversion successful.", ends with status 1, and
// leaves the directory exactly as it was: the user's earlier output in its
// place and no temporary file. From the whole size on it is the complete run.
std::size_t sweep_conversion(const SweepJob& job, const std::string& writing, const LimitPlan& plan,
                             std::size_t* output_size) {
  Reference ref = run_reference(job);
  EXPECT_EQ(ref.run.exit_status, 0);
  EXPECT_EQ(ref.run.out, "\n" + writing + "conversion successful.\n");
  *output_size = largest_output(ref.before, ref.after);
  return sweep_limits(job, write_limits(*output_size, plan), [&](const LimitedRun& r) {
    EXPECT_EQ(r.run.err, "");
    if (r.limit >= *output_size) {
      EXPECT_EQ(r.run.exit_status, 0);
      EXPECT_EQ(r.run.out, ref.run.out);
      EXPECT_TRUE(same_tree(ref.after, r.after));
      return;
    }
    EXPECT_EQ(r.run.exit_status, 1);
    EXPECT_EQ(r.run.out, "\n" + writing + "error writing to file\n");
    EXPECT_TRUE(same_tree(ref.before, r.after));
  });
}

// The directory without its FIFO, which a snapshot would try to read.
Tree snapshot_without_fifo(const fs::path& dir) {
  Tree tree;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_fifo()) continue;
    tree[e.path().filename().string()] = {Entry::Kind::file, *read_file(e.path())};
  }
  return tree;
}

const char kEditedText[] = "* the user's own edits, which a failure must keep\r\n";
const char kOldMacros[] = "\x02\x00\x00\x00 the user's earlier macros";

TEST(McvtFullDisk, ExpandingTheSampleAtEveryByte) {
  SweepJob job;
  job.exe = MCVT_EXE;
  job.args = {"DEFAULT.MAC"};
  job.setup = [](const fs::path& dir) {
    fs::copy_file(fs::path(EXAMPLES_DIR) / "DEFAULT.MAC", dir / "DEFAULT.MAC");
    write_file(dir / "DEFAULT.M", kEditedText);
  };
  std::size_t size = 0;
  std::size_t tried = sweep_conversion(job, "writing default.m...\n", {}, &size);
  RecordProperty("limits", static_cast<int>(tried));
  EXPECT_GT(size, 500u);
}

TEST(McvtFullDisk, CompilingTheSampleAtEveryByte) {
  SweepJob job;
  job.exe = MCVT_EXE;
  job.args = {"DEFAULT.M"};
  job.setup = [](const fs::path& dir) {
    fs::copy_file(fs::path(EXAMPLES_DIR) / "DEFAULT.M", dir / "DEFAULT.M");
    write_file(dir / "DEFAULT.MAC", kOldMacros);
  };
  std::size_t size = 0;
  std::size_t tried = sweep_conversion(job, "writing default.mac...\n", {}, &size);
  RecordProperty("limits", static_cast<int>(tried));
  EXPECT_GT(size, 200u);
}

TEST(McvtFullDisk, ExpandingATextLargerThanTheStreamBlock) {
  // One macro of 200,000 codes: 1.4 MB of text, written in blocks of
  // 64 KiB into a stream whose buffer holds 1 MiB.
  std::string mac = word(2) + word(0) + std::string("long", 4) + std::string(17, '\0');
  for (int i = 0; i < 200000; ++i) mac += word(i % 10 ? 263 : 'k');
  mac += word(0);
  SweepJob job;
  job.exe = MCVT_EXE;
  job.args = {"big.mac"};
  job.setup = [&](const fs::path& dir) {
    write_file(dir / "big.mac", mac);
    write_file(dir / "big.m", kEditedText);
  };
  LimitPlan plan;
  plan.head = 1024;
  plan.samples = 300;
  plan.boundaries = {1 << 16, 1 << 17, 1 << 20};
  std::size_t size = 0;
  std::size_t tried = sweep_conversion(job, "writing big.m...\n", plan, &size);
  RecordProperty("limits", static_cast<int>(tried));
  EXPECT_GT(size, std::size_t{1} << 20);
}

TEST(McvtFullDisk, CompilingAMacroFileLargerThanTheStreamBlock) {
  // Macro directives without commands have no limit: 60,000 of them after
  // a macro with commands make a macro file of 1.5 MB.
  std::string text = "<macro=B><name=first>\r\nhi<up><enter>\r\n";
  for (int i = 0; i < 60000; ++i) text += "<macro=A><name=n" + std::to_string(i % 1000) + ">\r\n";
  SweepJob job;
  job.exe = MCVT_EXE;
  job.args = {"big.m"};
  job.setup = [&](const fs::path& dir) {
    write_file(dir / "big.m", text);
    write_file(dir / "big.mac", kOldMacros);
  };
  LimitPlan plan;
  plan.head = 1024;
  plan.samples = 300;
  plan.boundaries = {1 << 16, 1 << 17, 1 << 20};
  std::size_t size = 0;
  std::size_t tried = sweep_conversion(job, "writing big.mac...\n", plan, &size);
  RecordProperty("limits", static_cast<int>(tried));
  EXPECT_GT(size, std::size_t{1} << 20);
}

TEST(McvtFullDisk, TheChartAtEveryByte) {
  // Below its size the run says it could not write the chart, ends with
  // status 1 and leaves the old chart as it was, with no temporary file.
  SweepJob job;
  job.exe = MCVT_EXE;
  job.args = {"-c"};
  job.setup = [](const fs::path& dir) { write_file(dir / "CHART.TXT", "an older chart\r\n"); };
  Reference ref = run_reference(job);
  EXPECT_EQ(ref.run.exit_status, 0);
  const std::string& chart = ref.after.at("CHART.TXT").data;
  std::size_t tried = sweep_limits(job, write_limits(chart.size()), [&](const LimitedRun& r) {
    if (r.limit >= chart.size()) {
      EXPECT_EQ(r.run.exit_status, 0);
      EXPECT_EQ(r.run.out, ref.run.out);
      EXPECT_TRUE(same_tree(ref.after, r.after));
      return;
    }
    EXPECT_EQ(r.run.exit_status, 1);
    EXPECT_EQ(r.run.out, "could not write to: CHART.TXT\n");
    EXPECT_TRUE(same_tree(ref.before, r.after));
  });
  RecordProperty("limits", static_cast<int>(tried));
  EXPECT_GT(chart.size(), 2000u);
}

// A real signal while MCVT waits for input that does not come (a FIFO
// the test holds open): the run ends by the signal, says nothing after
// its "writing" line, and every file is as it was.
TEST(McvtInterrupted, ByASignalWhileItReads) {
  struct Case {
    const char* input;
    const char* output;
    int signal;
  };
  const Case cases[] = {
      {"x.m", "x.mac", SIGINT}, {"x.m", "x.mac", SIGTERM}, {"y.mac", "y.m", SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / c.input).c_str(), 0600), 0);
    write_file(dir / c.output, kOldMacros);
    int writer = ::open((dir / c.input).c_str(), O_RDWR | O_CLOEXEC);  // never writes
    ASSERT_GE(writer, 0);
    Tree before = snapshot_without_fifo(dir.path());
    RunOptions options;
    options.signal_at = RunOptions::SignalAt{.signal = c.signal, .after = "...\n"};
    RunResult r = run_program(MCVT_EXE, {c.input}, dir.path(), options);
    ::close(writer);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.out, "\nwriting " + std::string(c.output) + "...\n");
    EXPECT_TRUE(same_tree(before, snapshot_without_fifo(dir.path())));
  }
}

}  // namespace
