// The Windows ref2pdf and refbook --pdf under Wine beside the Linux ones
// built from the same sources (Wine starts those too): given
// SOURCE_DATE_EPOCH, the same text and options make the same bytes, under
// names that no ANSI code page holds as well.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::bytes_equal;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::utf8_path;
using testing_support::write_file;

class SameBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(LINUX_REF2PDF)) GTEST_SKIP() << "no Linux build at " << LINUX_REF2PDF;
    testing_support::set_env("SOURCE_DATE_EPOCH", "1767225600");
  }
  void TearDown() override { testing_support::unset_env("SOURCE_DATE_EPOCH"); }

  // The file `name` written with `text` in a directory of each build, with
  // the same time of last change (the header shows it).
  void put(const std::string& name, const std::string& text) {
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
    for (const TempDir* d : {&windows_, &linux_}) {
      write_file(d->path() / utf8_path(name), text);
      fs::last_write_time(d->path() / utf8_path(name), when);
    }
  }

  // Runs both programs with these arguments, each in its directory, and
  // gives each one's file `out`.
  void expect_same(const std::string& windows_exe, const std::string& linux_exe,
                   const std::vector<std::string>& args, const std::string& out,
                   const std::string& stdin_data = "") {
    RunResult w = run_program(windows_exe, args, windows_.path(), {.stdin_data = stdin_data});
    RunResult l = run_program(linux_exe, args, linux_.path(), {.stdin_data = stdin_data});
    ASSERT_EQ(w.exit_status, 0) << w.out << w.err;
    ASSERT_EQ(l.exit_status, 0) << l.out << l.err;
    EXPECT_EQ(w.out, l.out);
    EXPECT_EQ(w.err, l.err);
    auto wp = read_file(windows_.path() / utf8_path(out));
    auto lp = read_file(linux_.path() / utf8_path(out));
    ASSERT_TRUE(wp) << "the Windows build made no " << out;
    ASSERT_TRUE(lp) << "the Linux build made no " << out;
    EXPECT_TRUE(wp->starts_with("%PDF-"));
    EXPECT_TRUE(bytes_equal(*lp, *wp));
  }

  TempDir windows_, linux_;
};

// Code page 437's boxes and accents, a form feed, a CR overstrike, a tab
// and a line wider than the page.
std::string sample_text() {
  std::string text;
  text += "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB\r\n";
  text += "\xBA Caf\x82 \x9A\x81 \xBA\r\n";
  text += "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC\r\n";
  text += "Name\r____\r\n\tindented\r\n\f";
  text += std::string(300, 'w') + "\r\n";
  for (int i = 0; i < 150; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

TEST_F(SameBytes, Ref2pdfOverItsOptions) {
  put("TEXT.TXT", sample_text());
  const std::vector<std::vector<std::string>> runs = {
      {"--paper", "letter", "TEXT.TXT"},
      {"--paper=a4", "--landscape", "--lines", "40", "TEXT.TXT"},
      {"--paper", "legal", "--header", "--title", "Caf\xC3\xA9 \xE2\x82\xAC", "TEXT.TXT"},
      {"--paper", "a5", "--codepage", "866", "TEXT.TXT"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    expect_same(REF2PDF_EXE, LINUX_REF2PDF, args, "TEXT.pdf");
  }
}

// Cyrillic and the euro sign in the text's name, which the header and the
// document's title show, and in the PDF's.
TEST_F(SameBytes, Ref2pdfUnderNamesOutsideTheAnsiCodePage) {
  const std::string name = "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5-\xE2\x82\xAC";
  put(name + ".txt", sample_text());
  expect_same(REF2PDF_EXE, LINUX_REF2PDF, {"--paper", "a4", "--header", name + ".txt"},
              name + ".pdf");
}

TEST_F(SameBytes, RefbookManual) {
  for (const auto& e : fs::directory_iterator(SAMPLE_DIR)) {
    fs::copy_file(e.path(), windows_.path() / e.path().filename());
    fs::copy_file(e.path(), linux_.path() / e.path().filename());
  }
  expect_same(REFBOOK_EXE, LINUX_REFBOOK, {"--pdf", "--paper", "a4"}, "MANUAL.PDF", "60\n");
}

}  // namespace
