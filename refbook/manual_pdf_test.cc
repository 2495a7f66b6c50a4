// refbook's commit point on the real file system: the two renames of
// --pdf that put MANUAL.PDF and MANUAL.REF in place, made to fail one at a
// time, and an interrupt that arrives between them; and the one rename of
// a run without --pdf.
#include "refbook/manual_pdf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos/interrupt.h"
#include "refbook/refbook.h"
#include "testing/testing.h"

namespace refbook {
namespace {

namespace fs = std::filesystem;
using testing_support::list_dir;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// The host's file system, but for renames to one name, which call `at`
// first and fail when it returns false.
class RenameFaults final : public dos::Env {
 public:
  RenameFaults(std::string to, std::function<bool()> at) : to_(std::move(to)), at_(std::move(at)) {}

  bool rename_file(const std::string& from, const std::string& to) override {
    failed_ = fs::path(to).filename() == to_ && !at_();
    if (failed_) {
      errno = EIO;
      return false;
    }
    return base_.rename_file(from, to);
  }

  std::unique_ptr<dos::File> open_read(const std::string& n) override { return base_.open_read(n); }
  std::unique_ptr<dos::File> open_write(const std::string& n) override {
    return base_.open_write(n);
  }
  std::unique_ptr<dos::File> open_overwrite(const std::string& n) override {
    return base_.open_overwrite(n);
  }
  std::unique_ptr<dos::File> create_new(const std::string& n) override {
    return base_.create_new(n);
  }
  std::unique_ptr<dos::File> create_new_like(const std::string& n, const std::string& l) override {
    return base_.create_new_like(n, l);
  }
  dos::FileKind kind_of(const std::string& n) override { return base_.kind_of(n); }
  bool may_write(const std::string& n) override { return base_.may_write(n); }
  std::optional<std::int64_t> file_size(const std::string& n) override {
    return base_.file_size(n);
  }
  bool exists(const std::string& n) override { return base_.exists(n); }
  bool is_directory(const std::string& n) override { return base_.is_directory(n); }
  bool remove_file(const std::string& n) override { return base_.remove_file(n); }
  bool remove_entry(const std::string& n) override { return base_.remove_entry(n); }
  std::string resolve(const std::string& n) override { return base_.resolve(n); }
  bool same_file(const std::string& a, const std::string& b) override {
    return base_.same_file(a, b);
  }
  std::string link_target(const std::string& n) override { return base_.link_target(n); }
  std::unique_ptr<dos::Lock> lock_directory(const std::string& d) override {
    return base_.lock_directory(d);
  }
  bool interrupted() override { return base_.interrupted(); }
  // The host's own reason unless the failure was made here: the Windows
  // host keeps its reasons in GetLastError, not errno.
  std::string last_error() override { return failed_ ? std::strerror(EIO) : base_.last_error(); }

 private:
  dos::Env& base_ = dos::default_env();
  std::string to_;
  std::function<bool()> at_;
  bool failed_ = false;
};

// In the directory of the test's own, for the run's plain names; back
// where it was afterwards.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : before_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(before_); }

 private:
  fs::path before_;
};

TEST(ManualPdfCommit, EachFailedRenameAndAnInterruptBetweenThem) {
  struct Case {
    const char* what;
    const char* renamed;  // the rename that `at` is called for
    bool fails;
    int status;
    bool new_pdf, new_manual;
    std::string err_end;
  };
  const std::string io = std::strerror(EIO);
  const Case cases[] = {
      {"the PDF's rename fails", "MANUAL.PDF", true, 255, false, false,
       "could not write 'MANUAL.PDF': " + io + "\n"},
      // Past the commit point: the manual's rename failing is its close
      // failing, which says nothing more.
      {"the manual's rename fails", "MANUAL.REF", true, 255, true, false,
       "You may now print MANUAL.REF to create a User Reference Manual.\n"},
      {"interrupted during the PDF's rename", "MANUAL.PDF", false, dos::kInterrupted, true, true,
       "You may now print MANUAL.REF to create a User Reference Manual.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* name : {"ONLINE.HLP", "DEFAULT.KEY"}) {
      fs::copy_file(fs::path(SAMPLE_DIR) / name, dir / name);
    }
    write_file(dir / "MANUAL.REF", "an older manual");
    write_file(dir / "MANUAL.PDF", "an older PDF");
    const std::vector<std::string> before = list_dir(dir.path());
    RenameFaults env(c.renamed, [&] {
      if (!c.fails) dos::request_interrupt();
      return !c.fails;
    });
    dos::StringConsole console("60\n");
    int status;
    {
      InDirectory in(dir.path());
      status = run_refbook({}, env, console, [&](const ManualMap& map, dos::OutputFile& manual) {
        return write_manual_pdf(PdfRequest{.wanted = true, .paper = {}, .bad_paper = false}, map,
                                manual, env, console);
      });
    }
    dos::clear_interrupt();
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(console.err_text().ends_with(c.err_end)) << console.err_text();
    EXPECT_EQ(read_file(dir / "MANUAL.PDF") != "an older PDF", c.new_pdf);
    EXPECT_EQ(read_file(dir / "MANUAL.REF") != "an older manual", c.new_manual);
    EXPECT_EQ(list_dir(dir.path()), before) << "no temporary file is left";
  }
}

// Without --pdf the manual's rename is the close of MANUAL.REF: one that
// fails ends the run 255, as a failed close does, and leaves the older
// manual and no temporary file.
TEST(ManualCommit, AFailedRenameOfTheManualAloneKeepsTheOlderOne) {
  TempDir dir;
  for (const char* name : {"ONLINE.HLP", "DEFAULT.KEY"}) {
    fs::copy_file(fs::path(SAMPLE_DIR) / name, dir / name);
  }
  write_file(dir / "MANUAL.REF", "an older manual");
  const std::vector<std::string> before = list_dir(dir.path());
  RenameFaults env("MANUAL.REF", [] { return false; });
  dos::StringConsole console("60\n");
  int status;
  {
    InDirectory in(dir.path());
    status = run_refbook({}, env, console);
  }
  EXPECT_EQ(status, 255);
  EXPECT_EQ(read_file(dir / "MANUAL.REF"), "an older manual");
  EXPECT_EQ(list_dir(dir.path()), before) << "no temporary file is left";
}

}  // namespace
}  // namespace refbook
