// refbook on a disk that fills up at every byte count of MANUAL.REF: the
// real program, run on the bundled sample and on a help text larger than
// the stream block, with a file-size limit from 0 up to the whole manual.
#include <gtest/gtest.h>

#include <csignal>

#include "testing/fault_sweep.h"
#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string kSampleFiles[] = {"ONLINE.HLP",   "DEFAULT.KEY", "LICENSE.DOC",
                                    "OMBUDSMN.ASP", "REGISTER.ME", "INVOICE.DOC"};
const std::string kDiskFull = "\nerror writing to 'MANUAL.REF', disk full?\n";
const std::string kDone = "\n\nYou may now print MANUAL.REF to create a User Reference Manual.\n";
const std::string kScaleEnd = std::string(55, '\xFA') + "\xFE\n";
const std::string kOlderManual = "the manual of an earlier run\r\n\f";

// Below the size of the whole manual the run reports the full disk: status
// 255 (the close cannot write the rest), the console as far as the scale
// and some of the page marks, then the message and nothing after it; the
// directory is as it was: the inputs, the user's older MANUAL.REF, and no
// temporary file. From the whole size on, the run is the complete one.
std::size_t sweep(const SweepJob& job, const LimitPlan& plan, std::size_t* manual_size) {
  Reference ref = run_reference(job);
  EXPECT_EQ(ref.run.exit_status, 0);
  EXPECT_TRUE(ends_with(ref.run.err, "\xFE" + kDone)) << ref.run.err;
  const std::string& manual = ref.after.at("MANUAL.REF").data;
  *manual_size = manual.size();
  const std::size_t scale = ref.run.err.find(kScaleEnd);
  EXPECT_NE(scale, std::string::npos);
  const std::string up_to_scale = ref.run.err.substr(0, scale + kScaleEnd.size());
  const std::size_t all_marks = ref.run.err.size() - up_to_scale.size() - 1 - kDone.size();

  return sweep_limits(job, write_limits(manual.size(), plan), [&](const LimitedRun& r) {
    if (r.limit >= manual.size()) {
      EXPECT_EQ(r.run.exit_status, 0);
      EXPECT_EQ(r.run.out, ref.run.out);
      EXPECT_EQ(r.run.err, ref.run.err);
      EXPECT_TRUE(same_tree(ref.after, r.after));
      return;
    }
    EXPECT_EQ(r.run.exit_status, 255);
    EXPECT_EQ(r.run.out, ref.run.out);
    ASSERT_TRUE(starts_with(r.run.err, up_to_scale)) << r.run.err;
    ASSERT_TRUE(ends_with(r.run.err, kDiskFull)) << r.run.err;
    std::string marks = r.run.err.substr(up_to_scale.size());
    marks.resize(marks.size() - kDiskFull.size());
    EXPECT_EQ(marks, std::string(marks.size(), '\xFA'));
    EXPECT_LE(marks.size(), all_marks);
    EXPECT_TRUE(same_tree(ref.before, r.after));
  });
}

TEST(RefbookFullDisk, TheSampleManualAtEveryByte) {
  SweepJob job;
  job.exe = REFBOOK_EXE;
  job.stdin_data = "60\n";
  job.setup = [](const fs::path& dir) {
    for (const std::string& f : kSampleFiles) fs::copy_file(fs::path(SAMPLE_DIR) / f, dir / f);
    write_file(dir / "MANUAL.REF", kOlderManual);
  };
  // The sample's manual is some 21,000 bytes: every byte count of it.
  LimitPlan plan;
  plan.every_byte_max = 40000;
  std::size_t size = 0;
  std::size_t tried = sweep(job, plan, &size);
  RecordProperty("limits", static_cast<int>(tried));
  EXPECT_GT(tried, 20000u);
}

TEST(RefbookFullDisk, AManualLargerThanTheStreamBlock) {
  // 1400 topics of 24 lines, some with keys: about 1.4 MB of manual, so
  // that the manual fills its 1 MiB write buffer before it ends.
  std::string help;
  for (int t = 0; t < 1400; ++t) {
    help += "!Topic " + std::to_string(t) + "," + std::to_string(257 + t % 172) + "\n";
    help += "Topic " + std::to_string(t) + "\n";
    help += "The command's keys go at the right    here\n";
    for (int i = 0; i < 22; ++i) help += "text of the topic, line " + std::to_string(i) + "\n";
    if (t % 5 == 0) help += "|\n";
  }
  SweepJob job;
  job.exe = REFBOOK_EXE;
  job.stdin_data = "66\n";
  job.setup = [&](const fs::path& dir) {
    write_file(dir / "ONLINE.HLP", help);
    fs::copy_file(fs::path(SAMPLE_DIR) / "DEFAULT.KEY", dir / "DEFAULT.KEY");
  };
  // Here no older manual: a failed run leaves none.
  LimitPlan plan;
  plan.head = 1024;
  plan.samples = 300;
  plan.boundaries = {1 << 20};
  std::size_t size = 0;
  std::size_t tried = sweep(job, plan, &size);
  RecordProperty("limits", static_cast<int>(tried));
  EXPECT_GT(size, std::size_t{1} << 20);
}

// Ctrl-C, a hang-up or a kill at the prompt: the run ends by the signal,
// says nothing more, and the older manual stays, with no temporary file.
TEST(RefbookInterrupted, AtThePrompt) {
  const std::string prompt =
      "\nEnter page length (usually 60 for laser printers, 66 for others)\npage length: ";
  for (int sig : {SIGINT, SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    for (const std::string& f : kSampleFiles) fs::copy_file(fs::path(SAMPLE_DIR) / f, dir / f);
    write_file(dir / "MANUAL.REF", kOlderManual);
    Tree before = snapshot(dir.path());
    RunOptions options;
    options.signal_at =
        RunOptions::SignalAt{.signal = sig, .after = "page length: ", .on_stderr = true};
    RunResult r = run_program(REFBOOK_EXE, {}, dir.path(), options);
    EXPECT_EQ(r.signal, sig);
    EXPECT_EQ(r.exit_status, -1);
    EXPECT_EQ(r.err, prompt);
    EXPECT_TRUE(same_tree(before, snapshot(dir.path())));
  }
}

}  // namespace
