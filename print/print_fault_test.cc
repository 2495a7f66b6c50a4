// ref2pdf and refbook --pdf on a disk that fills up at every byte count of
// the PDF: the real programs, with a file-size limit from 0 up to the whole
// PDF, over an older PDF of the user's.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "print/print_e2e_support.h"
#include "testing/fault_sweep.h"
#include "testing/testing.h"

namespace {

using print_e2e::noisy_help;

namespace fs = std::filesystem;
using namespace testing_support;

const std::string kOlderPdf = "%PDF-1.4\nan older PDF of the user's\n%%EOF\n";

// Below the PDF's size the run fails with the system's words for a file
// that grew too large and leaves the directory as it was before it (the
// older PDF byte for byte, no temporary file); from the whole size on, the
// run is the complete one.
void expect_whole_or_nothing(const SweepJob& job, const std::string& pdf, const Reference& ref,
                             const std::vector<std::uint64_t>& limits, const Tree& on_failure,
                             const std::string& failure_err) {
  const std::size_t size = ref.after.at(pdf).data.size();
  ASSERT_TRUE(testing_support::starts_with(ref.after.at(pdf).data, "%PDF-1.5"));
  sweep_limits(job, limits, [&](const LimitedRun& r) {
    if (r.limit >= size) {
      EXPECT_EQ(r.run.exit_status, 0);
      EXPECT_EQ(r.run.out, ref.run.out);
      EXPECT_EQ(r.run.err, ref.run.err);
      EXPECT_TRUE(same_tree(ref.after, r.after));
      return;
    }
    EXPECT_EQ(r.run.exit_status, 1);
    EXPECT_EQ(r.run.out, ref.run.out);
    EXPECT_EQ(r.run.err, failure_err);
    EXPECT_TRUE(same_tree(on_failure, r.after));
  });
}

// The same bytes from every complete run: the date is fixed.
class PdfFullDisk : public ::testing::Test {
 protected:
  void SetUp() override { set_env("SOURCE_DATE_EPOCH", "1700000000"); }
  void TearDown() override { unset_env("SOURCE_DATE_EPOCH"); }
};

TEST_F(PdfFullDisk, Ref2pdfAtEveryWrite) {
  // Some 600 pages of varied text: a PDF of several of the writer's
  // 256 KiB blocks, so that a write fails in the middle of the file as well
  // as at its last flush.
  std::string text;
  unsigned seed = 12345;
  for (int page = 0; page < 600; ++page) {
    for (int line = 0; line < 60; ++line) {
      for (int col = 0; col < 70; ++col) {
        seed = seed * 1103515245 + 12345;
        text += static_cast<char>(0x21 + (seed >> 16) % 94);
      }
      text += "\r\n";
    }
    text += "\f";
  }
  SweepJob job;
  job.exe = REF2PDF_EXE;
  job.args = {"LIST.TXT"};
  job.setup = [&](const fs::path& dir) {
    write_file(dir / "LIST.TXT", text);
    write_file(dir / "LIST.PDF", kOlderPdf);
  };
  Reference ref = run_reference(job);
  ASSERT_EQ(ref.run.exit_status, 0) << ref.run.err;
  const std::size_t size = ref.after.at("LIST.PDF").data.size();
  ASSERT_GT(size, 3u * 256 * 1024);
  LimitPlan plan;
  plan.samples = 300;
  plan.head = 600;
  for (std::uint64_t b = 256 * 1024; b < size; b += 256 * 1024) plan.boundaries.push_back(b);
  expect_whole_or_nothing(
      job, "LIST.PDF", ref, write_limits(size, plan), ref.before,
      "could not write 'LIST.PDF': " + std::string(std::strerror(EFBIG)) + "\n");
}

TEST_F(PdfFullDisk, RefbookWhereOnlyThePdfFails) {
  SweepJob job;
  job.exe = REFBOOK_EXE;
  job.args = {"--pdf"};
  job.stdin_data = "60\n";
  job.setup = [](const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(SAMPLE_DIR)) {
      fs::copy_file(e.path(), dir / e.path().filename().string());
    }
    write_file(dir / "ONLINE.HLP", noisy_help());
    write_file(dir / "MANUAL.PDF", kOlderPdf);
  };
  Reference ref = run_reference(job);
  ASSERT_EQ(ref.run.exit_status, 0) << ref.run.err;
  const std::size_t manual = ref.after.at("MANUAL.REF").data.size();
  const std::size_t pdf = ref.after.at("MANUAL.PDF").data.size();
  ASSERT_GT(pdf, manual);
  // Every limit at which the manual fits and the PDF does not: the two are
  // put in place together or not at all, so the directory stays as it was,
  // the older PDF byte for byte and no manual.
  std::vector<std::uint64_t> limits;
  // Every one near the ends, where the PDF's first and last writes fail,
  // and every seventh between.
  for (std::uint64_t n = manual; n <= pdf; ++n) {
    if (n < manual + 2048 || n + 256 > pdf || (n - manual) % 7 == 0) limits.push_back(n);
  }
  const std::string done = "The same pages are in MANUAL.PDF, ready to view or print.\n";
  ASSERT_TRUE(ends_with(ref.run.err, done));
  std::string err = ref.run.err.substr(0, ref.run.err.size() - done.size()) +
                    "could not write 'MANUAL.PDF': " + std::strerror(EFBIG) + "\n";
  expect_whole_or_nothing(job, "MANUAL.PDF", ref, limits, ref.before, err);
}

}  // namespace
