// ref2pdf and refbook --pdf run as a user runs them, and their PDF files
// looked at with the poppler tools a user would reach for: pdfinfo for the
// pages and the paper, pdftotext for the text, pdffonts for the font and
// pdftoppm for the ink on the paper.
#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "dos/env.h"
#include "dos/mem_env.h"
#include "print/codepage.h"
#include "print/cp437.h"
#include "print/pdf.h"
#include "print/print_e2e_support.h"
#include "testing/pdf_check.h"
#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using print_e2e::info;
using print_e2e::noisy_help;
using print_e2e::ref2pdf;
using print_e2e::run_tool;
using print_e2e::tool;
using testing_support::list_dir;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

const std::string closing =
    "\xFE\n\nYou may now print MANUAL.REF to create a User Reference Manual.\n";
const std::string pdf_line = "The same pages are in MANUAL.PDF, ready to view or print.\n";

#define NEED_POPPLER()                                                        \
  do {                                                                        \
    for (const char* t : {"pdfinfo", "pdftotext", "pdffonts", "pdftoppm"}) {  \
      if (!tool(t)) GTEST_SKIP() << t << " is not installed (poppler-utils)"; \
    }                                                                         \
  } while (0)

void copy_sample(const TempDir& dir) {
  for (const auto& e : fs::directory_iterator(SAMPLE_DIR)) {
    fs::copy_file(e.path(), dir / e.path().filename().string());
  }
}

RunResult refbook(const TempDir& dir, const std::string& answer,
                  const std::vector<std::string>& args) {
  return testing_support::run_program(REFBOOK_EXE, args, dir.path(),
                                      {.stdin_data = answer, .file_size_limit = std::nullopt});
}

// The lines of a page as pdftotext -layout can give them back: without
// trailing blanks, without the empty lines above the first text and below
// the last, and with no more than four empty lines in a row (pdftotext
// writes at most four for any gap).
std::vector<std::string> comparable(const std::string& utf8_page) {
  std::vector<std::string> lines;
  std::stringstream in(utf8_page);
  int empty_run = 0;
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.empty()) {
      if (lines.empty() || ++empty_run > 4) continue;
    } else {
      empty_run = 0;
    }
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The UTF-8 of a code page 437 text, tabs expanded, as the pages of a
// printer: split at form feeds, CR dropped.
std::vector<std::string> utf8_pages(const std::string& dos_text) {
  std::vector<std::string> pages(1);
  std::size_t col = 0;
  for (char c : dos_text) {
    if (c == '\x1A') break;
    if (c == '\r') continue;
    if (c == '\f') {
      pages.emplace_back();
      col = 0;
    } else if (c == '\n') {
      pages.back() += '\n';
      col = 0;
    } else if (c == '\t') {
      std::size_t to = (col / 8 + 1) * 8;
      pages.back().append(to - col, ' ');
      col = to;
    } else {
      pages.back() += print::utf8(print::cp437_glyphs[static_cast<unsigned char>(c)]);
      ++col;
    }
  }
  if (pages.back().empty()) pages.pop_back();
  return pages;
}

// Every page of the PDF holds the text of its page of the DOS text.
void expect_same_text(const TempDir& dir, const std::string& pdf, const std::string& dos_text) {
  std::vector<std::string> want = utf8_pages(dos_text);
  std::string all = run_tool("pdftotext", {"-layout", pdf, "-"}, dir);
  std::vector<std::string> got;
  std::size_t from = 0;
  for (std::size_t ff; (ff = all.find('\f', from)) != std::string::npos; from = ff + 1) {
    got.push_back(all.substr(from, ff - from));
  }
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(comparable(got[i]), comparable(want[i])) << "page " << i + 1;
  }
}

// Every font of the PDF is embedded, as a subset.
void expect_embedded_fonts(const TempDir& dir, const std::string& pdf) {
  std::stringstream lines(run_tool("pdffonts", {pdf}, dir));
  std::string line;
  std::getline(lines, line);  // the heading
  std::getline(lines, line);  // its rule
  int fonts = 0;
  for (; std::getline(lines, line); ++fonts) {
    EXPECT_NE(line.find("DejaVuSansMono"), std::string::npos) << line;
    EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << "emb sub uni: " << line;
  }
  EXPECT_GT(fonts, 0);
}

int form_feeds(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\f'));
}

TEST(RefbookPdf, PageForPageAtEveryLengthOnBothPapers) {
  NEED_POPPLER();
  for (const char* length : {"20", "60", "66", "200"}) {
    TempDir plain;
    copy_sample(plain);
    RunResult without = refbook(plain, std::string(length) + "\n", {});
    ASSERT_EQ(without.exit_status, 0);
    std::string manual = *read_file(plain / "MANUAL.REF");
    for (const char* paper : {"letter", "a4"}) {
      SCOPED_TRACE(std::string(length) + " lines on " + paper);
      TempDir dir;
      copy_sample(dir);
      // Either order of the options.
      std::vector<std::string> args = std::string(paper) == "a4"
                                          ? std::vector<std::string>{"--pdf", "--paper", paper}
                                          : std::vector<std::string>{"--paper", paper, "--pdf"};
      RunResult with = refbook(dir, std::string(length) + "\n", args);
      EXPECT_EQ(with.exit_status, 0) << with.err;
      EXPECT_EQ(with.out, without.out);
      EXPECT_EQ(with.err, without.err + pdf_line);
      EXPECT_TRUE(testing_support::bytes_equal(manual, *read_file(dir / "MANUAL.REF")));
      EXPECT_EQ(info(dir, "MANUAL.PDF", "Pages"), std::to_string(form_feeds(manual)));
      EXPECT_TRUE(info(dir, "MANUAL.PDF", "Page size")
                      .starts_with(std::string(paper) == "a4" ? "595.276 x 841.89" : "612 x 792"));
      expect_same_text(dir, "MANUAL.PDF", manual);
      expect_embedded_fonts(dir, "MANUAL.PDF");
      EXPECT_EQ(list_dir(dir.path()),
                (std::vector<std::string>{"DEFAULT.KEY", "INVOICE.DOC", "LICENSE.DOC", "MANUAL.PDF",
                                          "MANUAL.REF", "OMBUDSMN.ASP", "ONLINE.HLP", "REGISTER.ME",
                                          "default-keys.txt"}));
    }
  }
}

// Every byte that has a glyph of its own, in a help text: the upper half and
// the pictures of the control bytes.
TEST(RefbookPdf, EveryGlyphOfTheCodePageInTheTextLayer) {
  NEED_POPPLER();
  TempDir dir;
  copy_sample(dir);
  std::string help = "!Glyphs\n";
  std::string row;
  for (int b = 1; b < 256; ++b) {
    // "!" and "|" would start markup but never begin a row here.
    if (print_e2e::is_layout_byte(b)) continue;
    if (b >= 0x20 && b < 0x7F) continue;
    row += static_cast<char>(b);
    if (row.size() == 16) {
      help += row + "\n";
      row.clear();
    }
  }
  help += row + "\n";
  write_file(dir / "ONLINE.HLP", help);
  RunResult r = refbook(dir, "60\n", {"--pdf"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::string manual = *read_file(dir / "MANUAL.REF");
  expect_same_text(dir, "MANUAL.PDF", manual);
  // And the rows themselves, found by their glyphs.
  std::string text = run_tool("pdftotext", {"-layout", "MANUAL.PDF", "-"}, dir);
  std::stringstream rows(help.substr(help.find('\n') + 1));
  for (std::string bytes; std::getline(rows, bytes);) {
    std::string glyphs;
    for (char c : bytes) glyphs += print::utf8(print::cp437_glyphs[static_cast<unsigned char>(c)]);
    EXPECT_NE(text.find("          " + glyphs), std::string::npos)
        << testing_support::escape_bytes(bytes);
  }
}

// The ink of a page at low resolution: a grey map whose pixels outside the
// margins must all be white.
struct Ink {
  int inside = 0;
  int outside = 0;
  // The box around all ink, and the paper, in inches from the top left.
  double left = 1e9, right = 0, top = 1e9, bottom = 0;
  double width = 0, height = 0;
};

Ink ink_of(const TempDir& dir, const std::string& pdf, int page, int dpi) {
  run_tool("pdftoppm",
           {"-gray", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
            std::to_string(page), "-singlefile", pdf, "page"},
           dir);
  std::string pgm = *read_file(dir / "page.pgm");
  std::istringstream in(pgm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  EXPECT_EQ(magic, "P5");
  std::size_t at = static_cast<std::size_t>(in.tellg());
  EXPECT_EQ(pgm.size() - at, static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  // Half an inch at the top and bottom, a quarter at the sides.
  double side = dpi / 4.0, top = dpi / 2.0;
  Ink ink;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (static_cast<unsigned char>(pgm[at + static_cast<std::size_t>(y * w + x)]) == 255)
        continue;
      bool in_margins = x >= side && x < w - side && y >= top && y < h - top;
      ++(in_margins ? ink.inside : ink.outside);
      ink.left = std::min(ink.left, x / double(dpi));
      ink.right = std::max(ink.right, (x + 1) / double(dpi));
      ink.top = std::min(ink.top, y / double(dpi));
      ink.bottom = std::max(ink.bottom, (y + 1) / double(dpi));
    }
  }
  ink.width = w / double(dpi);
  ink.height = h / double(dpi);
  fs::remove(dir / "page.pgm");
  return ink;
}

TEST(RefbookPdf, InkStaysInsideTheMargins) {
  NEED_POPPLER();
  // 66 lines are 11 inches: on letter paper they must be scaled down; a
  // wide page with box lines must be scaled to the width.
  for (const char* paper : {"letter", "a4"}) {
    SCOPED_TRACE(paper);
    TempDir dir;
    copy_sample(dir);
    std::string wide = std::string(120, '\xC4') + "\n";
    write_file(dir / "REGISTER.ME", wide + std::string(50, '\xDB') + "\n" + wide);
    ASSERT_EQ(refbook(dir, "66\n", {"--pdf", "--paper", paper}).exit_status, 0);
    int pages = std::stoi(info(dir, "MANUAL.PDF", "Pages"));
    // The title page, the wide page and a full help page (the last is the
    // shortest).
    for (int page : {1, 4, pages - 1}) {
      Ink ink = ink_of(dir, "MANUAL.PDF", page, 36);
      EXPECT_GT(ink.inside, 0) << "page " << page;
      EXPECT_EQ(ink.outside, 0) << "page " << page;
    }
    // One scale for every page, the one the widest line needs: the help
    // page is drawn as small as the wide page, its text ten columns (an
    // inch at full size) in from the side margin, its 66 lines as tall as
    // the scale makes them. Without the wide page it is scaled only to fit
    // the paper's height.
    Ink help = ink_of(dir, "MANUAL.PDF", pages - 1, 72);
    const double scale = (help.width - 2 * (0.25 + 1.0 / 72)) / 12.0;  // 120 columns
    EXPECT_GT(help.left, 0.25 + 0.85 * scale);
    EXPECT_LT(help.left, 0.25 + 1.02 * scale);
    EXPECT_GT(help.top, 0.5 + scale / 6);  // the header's first line is empty
    EXPECT_LT(help.top, 0.5 + scale * 2 / 6);
    EXPECT_LT(help.bottom, 0.5 + 1.0 / 72 + scale * 66 / 6 + 0.05);
    EXPECT_GT(help.bottom, 0.5 + scale * 60 / 6);
    Ink wide_page = ink_of(dir, "MANUAL.PDF", 4, 72);
    EXPECT_GT(wide_page.right, wide_page.width - 0.25 - 0.1);
    EXPECT_LT(wide_page.left, 0.25 + 0.05);

    TempDir plain;
    copy_sample(plain);
    ASSERT_EQ(refbook(plain, "66\n", {"--pdf", "--paper", paper}).exit_status, 0);
    Ink full = ink_of(plain, "MANUAL.PDF", pages - 1, 72);
    EXPECT_GT(full.bottom, full.height - 0.5 - 0.2);
    EXPECT_GT(full.left, 0.25 + 0.85);
    EXPECT_LT(full.left, 0.25 + 1.02);
  }
}

std::string system_message(int err) { return std::strerror(err); }

// The messages Windows gives where a POSIX system gives those of errno: a
// directory opened for writing (ERROR_ACCESS_DENIED), a missing file
// (ERROR_FILE_NOT_FOUND) and a missing directory (ERROR_PATH_NOT_FOUND).
#ifdef _WIN32
const std::string write_a_directory = "Access denied";
const std::string no_such_file = "File not found";
const std::string no_such_directory = "Path not found";
#else
const std::string write_a_directory = system_message(EISDIR);
const std::string no_such_file = system_message(ENOENT);
const std::string no_such_directory = system_message(ENOENT);
#endif

// Whatever stops the PDF leaves the manual as it is, and no PDF.
TEST(RefbookPdf, AFailedPdfIsReportedAndLeavesNoPartialFile) {
  TempDir plain;
  copy_sample(plain);
  RunResult without = refbook(plain, "60\n", {});

  struct Case {
    const char* what;
    std::string reason;
    std::function<bool(const TempDir&)> prepare;  // false: not possible here
  };
  const Case cases[] = {
      {"MANUAL.PDF is a directory", write_a_directory,
       [](const TempDir& d) { return fs::create_directory(d / "MANUAL.PDF"); }},
      {"MANUAL.PDF links to a full disk", system_message(ENOSPC),
       [](const TempDir& d) {
         // A full device of the test's own: written in place, never replaced.
         if (!testing_support::make_device(d / "full", 1, 7)) return false;
         fs::create_symlink("full", d / "MANUAL.PDF");
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    copy_sample(dir);
    if (!c.prepare(dir)) continue;
    // The pair is put in place only whole: the older manual stays beside
    // the PDF that could not be made.
    write_file(dir / "MANUAL.REF", "an older manual");
    std::vector<std::string> before = list_dir(dir.path());
    RunResult r = refbook(dir, "60\n", {"--pdf"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, without.err + "could not write 'MANUAL.PDF': " + c.reason + "\n");
    EXPECT_EQ(read_file(dir / "MANUAL.REF"), "an older manual");
    EXPECT_EQ(list_dir(dir.path()), before) << "nothing is new";
  }
}

#ifndef _WIN32
// Signals and posix_spawn: POSIX only.
// Stopped at any moment after the answer, refbook --pdf leaves the pair of
// one run: the older MANUAL.REF and MANUAL.PDF both, or (a stop that came
// during the renames takes effect after them) both new; never a new manual
// beside an old PDF, and no temporary file.
TEST(RefbookPdf, AStoppedRunLeavesTheManualAndItsPdfOfOneRun) {
  if (!testing_support::console_faults_supported()) GTEST_SKIP() << "no signals here";
  const char* moments[] = {"page length: ", "creating MANUAL.REF\n",
                           "You may now print MANUAL.REF"};
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const char* moment : moments) {
      SCOPED_TRACE(std::to_string(sig) + " after " + moment);
      TempDir dir;
      copy_sample(dir);
      write_file(dir / "MANUAL.REF", "an older manual");
      write_file(dir / "MANUAL.PDF", "an older PDF");
      const std::vector<std::string> before = list_dir(dir.path());
      testing_support::RunOptions options;
      options.stdin_data = "60\n";
      options.signal_at =
          testing_support::RunOptions::SignalAt{.signal = sig, .after = moment, .on_stderr = true};
      RunResult r = testing_support::run_program(REFBOOK_EXE, {"--pdf"}, dir.path(), options);
      const bool old_manual = read_file(dir / "MANUAL.REF") == "an older manual";
      const bool old_pdf = read_file(dir / "MANUAL.PDF") == "an older PDF";
      EXPECT_EQ(old_manual, old_pdf) << r.err;
      EXPECT_EQ(list_dir(dir.path()), before);
      if (old_manual) {
        EXPECT_EQ(r.signal, sig);
      }
    }
  }
}

// Starts refbook --pdf in dir with its answer on standard input and its
// console in files of logs; the process's number, for waitpid.
pid_t start_refbook_pdf(const TempDir& dir, const fs::path& logs, const std::string& answer) {
  const fs::path input = logs / ("answer-" + answer);
  write_file(input, answer + "\n");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  const std::string out = (logs / ("out-" + answer)).string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  std::string exe = REFBOOK_EXE, pdf = "--pdf";
  char* argv[] = {exe.data(), pdf.data(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Two refbook --pdf at once in one directory, with different page lengths:
// MANUAL.REF and MANUAL.PDF are afterwards the pair that one of them makes
// alone, never the manual of one beside the PDF of the other.
TEST(RefbookPdf, TwoRunsAtOnceLeaveThePairOfOne) {
  testing_support::set_env("SOURCE_DATE_EPOCH", "1700000000");
  std::map<std::string, std::pair<std::string, std::string>> alone;
  for (const std::string answer : {"60", "66"}) {
    TempDir dir;
    copy_sample(dir);
    ASSERT_EQ(refbook(dir, answer + "\n", {"--pdf"}).exit_status, 0);
    alone[answer] = {*read_file(dir / "MANUAL.REF"), *read_file(dir / "MANUAL.PDF")};
  }
  ASSERT_NE(alone["60"].second, alone["66"].second);
  // Without the lock, some 1 in 10 of such pairs came out mixed.
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE(attempt);
    TempDir dir, logs;
    copy_sample(dir);
    pid_t a = start_refbook_pdf(dir, logs.path(), "60");
    pid_t b = start_refbook_pdf(dir, logs.path(), "66");
    for (pid_t pid : {a, b}) {
      int status = -1;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << read_file(logs / "out-60").value_or("") << read_file(logs / "out-66").value_or("");
    }
    const std::pair<std::string, std::string> left = {*read_file(dir / "MANUAL.REF"),
                                                      *read_file(dir / "MANUAL.PDF")};
    EXPECT_TRUE(left == alone["60"] || left == alone["66"]);
    EXPECT_EQ(list_dir(dir.path()).size(), 9u) << "the sample and the pair, nothing more";
  }
  testing_support::unset_env("SOURCE_DATE_EPOCH");
}
#endif

// An older PDF stays byte for byte until a new one is complete, and the
// new one keeps its permission bits. The font is the program's own: no
// installed font is needed.
TEST(RefbookPdf, AnOlderPdfStaysUntilTheNewOneIsWhole) {
  if (!testing_support::file_size_limit_supported()) GTEST_SKIP() << "no file-size limit here";
  TempDir dir;
  copy_sample(dir);
  write_file(dir / "ONLINE.HLP", noisy_help());
  write_file(dir / "MANUAL.PDF", "an older PDF");
  fs::permissions(dir / "MANUAL.PDF", fs::perms::owner_read | fs::perms::owner_write);
  // A disk with room for the manual but not for the PDF after it.
  TempDir probe;
  copy_sample(probe);
  write_file(probe / "ONLINE.HLP", noisy_help());
  ASSERT_EQ(refbook(probe, "60\n", {"--pdf"}).exit_status, 0);
  const std::size_t manual = read_file(probe / "MANUAL.REF")->size();
  ASSERT_GT(read_file(probe / "MANUAL.PDF")->size(), manual + 1000);
  RunResult r = testing_support::run_program(
      REFBOOK_EXE, {"--pdf"}, dir.path(), {.stdin_data = "60\n", .file_size_limit = manual + 1000});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(r.err.ends_with("could not write 'MANUAL.PDF': " + system_message(EFBIG) + "\n"))
      << r.err;
  EXPECT_EQ(read_file(dir / "MANUAL.PDF"), "an older PDF");

  write_file(dir / "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  testing_support::set_env("FONTCONFIG_FILE", (dir / "fonts.conf").string());
  r = refbook(dir, "60\n", {"--pdf"});
  testing_support::unset_env("FONTCONFIG_FILE");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file(dir / "MANUAL.PDF")->substr(0, 5), "%PDF-");
  EXPECT_EQ(fs::status(dir / "MANUAL.PDF").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(dir / "fonts.conf");
  std::vector<std::string> names = list_dir(dir.path());
  EXPECT_EQ(names.size(), 9u) << "the sample, MANUAL.REF and MANUAL.PDF, nothing more";
  if (tool("pdffonts")) expect_embedded_fonts(dir, "MANUAL.PDF");
}

TEST(RefbookPdf, OtherCommandLinesAreLeftToRefbook) {
  // Each is refused with the usage text, and creates nothing.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--pdf", "--pdf"}, {"--pdf", "x"}, {"--PDF"}}) {
    TempDir dir;
    copy_sample(dir);
    RunResult r = refbook(dir, "60\n", args);
    EXPECT_EQ(r.exit_status, 1) << ::testing::PrintToString(args);
    EXPECT_TRUE(r.err.starts_with("Usage: refbook\n")) << r.err;
    EXPECT_FALSE(fs::exists(dir / "MANUAL.REF"));
    EXPECT_FALSE(fs::exists(dir / "MANUAL.PDF"));
  }
}

// A paper without the PDF it is for, or without its size, is told before
// the usage text; the size may follow an equals sign.
TEST(RefbookPdf, APaperOptionThatCannotBeTakenIsTold) {
  const std::string usage = "Usage: refbook\n";
  struct Case {
    std::vector<std::string> args;
    std::string err_start;
  } cases[] = {
      {{"--paper", "a4"}, "refbook: --paper is the paper of the PDF: give --pdf with it\n" + usage},
      {{"--paper=a4"}, "refbook: --paper is the paper of the PDF: give --pdf with it\n" + usage},
      {{"--pdf", "--paper"}, "refbook: --paper needs a paper size, such as letter or a4\n" + usage},
      {{"--paper", "--pdf"}, "refbook: --paper needs a paper size, such as letter or a4\n" + usage},
      {{"--pdf", "--paper="},
       "refbook: --paper needs a paper size, such as letter or a4\n" + usage},
      {{"--paper=b11", "--pdf"}, "refbook: unknown paper size 'b11' (a4, letter, note, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir dir;
    copy_sample(dir);
    RunResult r = refbook(dir, "60\n", c.args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start);
    EXPECT_FALSE(fs::exists(dir / "MANUAL.REF"));
    EXPECT_FALSE(fs::exists(dir / "MANUAL.PDF"));
  }
  TempDir dir;
  copy_sample(dir);
  RunResult r = refbook(dir, "60\n", {"--paper=a4", "--pdf"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "MANUAL.PDF")->substr(0, 5), "%PDF-");
}

TEST(RefbookPdf, AnUnknownPaperIsNamed) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--pdf", "--paper", "foolscap"}, {"--paper", "b11", "--pdf"}}) {
    TempDir dir;
    copy_sample(dir);
    RunResult r = refbook(dir, "60\n", args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    const std::string& paper = args[args[0] == "--pdf" ? 2 : 1];
    EXPECT_TRUE(r.err.starts_with("refbook: unknown paper size '" + paper + "' (a4, letter, "))
        << r.err;
    EXPECT_TRUE(r.err.ends_with(", dsheet or esheet)\n")) << r.err;
    EXPECT_FALSE(fs::exists(dir / "MANUAL.REF"));
    EXPECT_FALSE(fs::exists(dir / "MANUAL.PDF"));
  }
}

TEST(RefbookPdf, NoPdfAfterAnAbortedRun) {
  TempDir dir;
  copy_sample(dir);
  RunResult r = refbook(dir, "19\n", {"--pdf"});
  EXPECT_EQ(r.err.find("MANUAL.PDF"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "MANUAL.PDF"));
}

TEST(Ref2pdf, AnyDosTextPageForPage) {
  NEED_POPPLER();
  TempDir dir;
  // Tabs, a lone LF, an empty page, a line wider than the paper, and the
  // end of the text at a Ctrl-Z.
  std::string text = "CHART\tof\tcommands\r\n\xC9\xCD\xCD\xBB\r\n\xC8\xCD\xCD\xBC\n\f\f" +
                     std::string(150, 'w') + "\r\nlast\r\n\x1A" + "not printed\r\n";
  write_file(dir / "CHART.TXT", text);
  RunResult r = ref2pdf(dir, {"CHART.TXT"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "writing CHART.PDF...\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(info(dir, "CHART.PDF", "Pages"), "3");
  expect_same_text(dir, "CHART.PDF", text);
  EXPECT_EQ(run_tool("pdftotext", {"-f", "2", "-l", "2", "CHART.PDF", "-"}, dir), "\f");

  // An empty text is one blank page; OUT as given; the paper as asked.
  write_file(dir / "EMPTY", "");
  r = ref2pdf(dir, {"--paper", "letter", "EMPTY", "-o", "out/../e.pdf"});
  EXPECT_EQ(r.exit_status, 1) << "no directory out";
  fs::create_directory(dir / "out");
  r = ref2pdf(dir, {"--paper", "letter", "EMPTY", "-o", "out/../e.pdf"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(info(dir, "e.pdf", "Pages"), "1");
  EXPECT_TRUE(info(dir, "e.pdf", "Page size").starts_with("612 x 792"));

  // Without --paper, the system's paper: libpaper's variable names it here.
  for (const auto& [paper, size] : {std::pair{"letter", "612 x 792"}, {"a4", "595.276 x 841.89"}}) {
    testing_support::set_env("PAPERSIZE", paper);
    r = ref2pdf(dir, {"EMPTY"});
    testing_support::unset_env("PAPERSIZE");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(info(dir, "EMPTY.pdf", "Page size").starts_with(size)) << paper;
  }
}

TEST(Ref2pdf, Failures) {
  TempDir dir;
  write_file(dir / "A.TXT", "text\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"MISSING.TXT"}, "could not read 'MISSING.TXT': " + no_such_file + "\n"},
      {{"A.TXT", "-o", "no/such/dir/a.pdf"},
       "could not write 'no/such/dir/a.pdf': " + no_such_directory + "\n"},
      {{"A.TXT", "-o", "A.TXT"}, "ref2pdf: 'A.TXT' would be written over by 'A.TXT'\n"},
#ifdef _WIN32
      {{"--font", "No Such Family", "A.TXT"},
       "could not write 'A.PDF': the font 'No Such Family' cannot be found by its family name in "
       "this build; name its file: --font FILE\n"},
#else
      {{"--font", "No Such Family", "A.TXT"},
       "could not write 'A.PDF': the font 'No Such Family' is not installed\n"},
#endif
  };
  for (const Case& c : cases) {
    RunResult r = ref2pdf(dir, c.args);
    EXPECT_EQ(r.exit_status, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err);
    // Nothing is being written while the text cannot be read.
    if (c.args[0] == "MISSING.TXT") {
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(*read_file(dir / "A.TXT"), "text\r\n");
}

// The pages of a text given as whole lines, one string a page.
std::vector<std::string> pdf_pages(const TempDir& dir, const std::string& pdf) {
  std::string all = run_tool("pdftotext", {"-layout", pdf, "-"}, dir);
  std::vector<std::string> pages;
  std::size_t from = 0;
  for (std::size_t ff; (ff = all.find('\f', from)) != std::string::npos; from = ff + 1) {
    pages.push_back(all.substr(from, ff - from));
  }
  return pages;
}

std::string numbered_lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += std::to_string(i) + "\n";
  return text;
}

TEST(Ref2pdf, ALongPageGoesOnOverPagesOfItsLines) {
  NEED_POPPLER();
  TempDir dir;
  // 200 lines without a form feed, as seq writes them; then a page of 70
  // lines with a form feed after it, and one of 66 ended by a form feed.
  write_file(dir / "s.txt", numbered_lines(1, 200));
  write_file(dir / "p.txt", numbered_lines(1, 70) + "\f" + numbered_lines(1, 66) + "\f");
  struct Case {
    std::vector<std::string> args;
    std::string pdf;
    std::vector<std::string> pages;
  };
  const Case cases[] = {
      {{"s.txt"},
       "s.pdf",
       {numbered_lines(1, 66), numbered_lines(67, 132), numbered_lines(133, 198),
        numbered_lines(199, 200)}},
      {{"--lines", "66", "p.txt"},
       "p.pdf",
       {numbered_lines(1, 66), numbered_lines(67, 70), numbered_lines(1, 66)}},
      {{"--lines", "20", "s.txt", "-o", "s20.pdf"}, "s20.pdf", {}},
      // As long as 6 pt type holds them: 127 rows on A4.
      {{"--lines", "32767", "--paper", "a4", "s.txt", "-o", "all.pdf"},
       "all.pdf",
       {numbered_lines(1, 127), numbered_lines(128, 200)}},
      {{"--lines", "120", "--paper", "a4", "s.txt", "-o", "s120.pdf"},
       "s120.pdf",
       {numbered_lines(1, 120), numbered_lines(121, 200)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = ref2pdf(dir, c.args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> got = pdf_pages(dir, c.pdf);
    if (c.pages.empty()) {
      EXPECT_EQ(info(dir, c.pdf, "Pages"), "10");
      continue;
    }
    EXPECT_EQ(info(dir, c.pdf, "Pages"), std::to_string(c.pages.size()));
    ASSERT_EQ(got.size(), c.pages.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(comparable(got[i]), comparable(c.pages[i])) << "page " << i + 1;
    }
  }
}

// The words of a page as pdftotext -bbox places them, in points from the
// top left corner of the paper.
struct Word {
  double left, top, right, bottom;
  std::string text;
};
std::vector<Word> words_of(const TempDir& dir, const std::string& pdf) {
  std::stringstream lines(run_tool("pdftotext", {"-bbox", pdf, "-"}, dir));
  std::vector<Word> words;
  for (std::string line; std::getline(lines, line);) {
    Word w;
    char text[256] = {};
    if (std::sscanf(line.c_str(),
                    " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%255[^<]", &w.left,
                    &w.top, &w.right, &w.bottom, text) == 5) {
      w.text = text;
      words.push_back(w);
    }
  }
  return words;
}

// Where the ink of a page goes, to a hundredth of a point: the first line's
// glyphs, ascent to descent, begin at the margin plus the edge slack (19
// points from the side, 37 from the top), and a page longer or wider than
// the printable area is scaled down until its last line or column ends at
// the far margin, the font's reach past the lines included.
TEST(Ref2pdf, PagesSitOnTheGridInsideTheMargins) {
  NEED_POPPLER();
  TempDir dir;
  std::string tall;
  for (int i = 0; i < 100; ++i) tall += "L" + std::to_string(100 + i) + "\r\n";
  write_file(dir / "ONE.TXT", "M\r\n");
  write_file(dir / "TALL.TXT", tall);
  write_file(dir / "WIDE.TXT", std::string(200, 'W') + "\r\n");
  const double width = 595.276, height = 841.89;  // A4
  for (const char* name : {"ONE", "TALL", "WIDE"}) {
    SCOPED_TRACE(name);
    // A page of 100 lines stays one page only when the page length allows it.
    RunResult r = ref2pdf(dir, {"--paper", "a4", "--lines", "100", std::string(name) + ".TXT"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::vector<Word> words = words_of(dir, std::string(name) + ".PDF");
    ASSERT_FALSE(words.empty());
    EXPECT_NEAR(words.front().left, 19, 0.01);
    EXPECT_NEAR(words.front().top, 37, 0.01);
    if (name == std::string("ONE")) {
      EXPECT_NEAR(words.front().right - words.front().left, 7.2, 0.01) << "unscaled";
    } else if (name == std::string("TALL")) {
      ASSERT_EQ(words.size(), 100u);
      EXPECT_EQ(words.back().text, "L199");
      EXPECT_NEAR(words.back().bottom, height - 37, 0.02);
    } else {
      // Wider than 6 pt type can hold across the paper: the line goes on
      // over a second row, the first reaching as far as whole columns go.
      ASSERT_EQ(words.size(), 2u);
      EXPECT_EQ(words[0].text.size() + words[1].text.size(), 200u);
      const double pitch = (words[0].right - words[0].left) / words[0].text.size();
      EXPECT_NEAR(pitch, 6 * 0.602, 0.001) << "6 pt type, DejaVu Sans Mono's advance";
      EXPECT_LE(words[0].right, width - 19 + 0.01);
      EXPECT_GT(words[0].right, width - 19 - pitch);
      EXPECT_NEAR(words[1].left, 19, 0.01);
      EXPECT_NEAR(words[1].top - words[0].top, 12 * pitch / 7.2, 0.01) << "the next row";
    }
  }
}

// The text layer gives blanks back as the text has them, wherever they are:
// a viewer sees only gaps between glyphs.
TEST(Ref2pdf, BlanksComeBackAsWritten) {
  NEED_POPPLER();
  TempDir dir;
  const std::string text =
      "x\r\n"
      " x\r\n"
      "  x\r\n"
      "a b\r\n"
      "a  b\r\n"
      "end   of   it\r\n"
      "\tx\ty\r\n"
      "x" +
      std::string(60, ' ') +
      "y\r\n"
      " \xB3 a \xB3  \xB3\r\n"
      "\x00\x00x\r\n"
      "trailing   \r\n"
      "        \r\n"
      "x\r\n";
  write_file(dir / "B.TXT", text);
  RunResult r = ref2pdf(dir, {"B.TXT"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  expect_same_text(dir, "B.PDF", text);
}

TEST(Ref2pdf, LandscapeTurnsThePaper) {
  NEED_POPPLER();
  TempDir dir;
  // A listing of 132 columns fits across the turned letter paper at full
  // size: 13.2 inches do not, so it is scaled, but less than upright.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += std::string(131, static_cast<char>('a' + i % 26)) + "|\r\n";
  write_file(dir / "WIDE.LST", wide);
  for (const auto& [paper, size] : {std::pair{"letter", "792 x 612"}, {"a4", "841.89 x 595.276"}}) {
    SCOPED_TRACE(paper);
    RunResult r = ref2pdf(dir, {"--landscape", "--paper", paper, "WIDE.LST"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(info(dir, "WIDE.PDF", "Page size").starts_with(size));
    expect_same_text(dir, "WIDE.PDF", wide);
    Ink ink = ink_of(dir, "WIDE.PDF", 1, 36);
    EXPECT_EQ(ink.outside, 0);
    EXPECT_GT(ink.right, ink.width - 0.25 - 0.1);
  }
}

// The document information of each program, and the same bytes from the
// same input when SOURCE_DATE_EPOCH fixes the date.
TEST(PdfInformation, TitleCreatorAndAReproducibleDate) {
  NEED_POPPLER();
  TempDir dir;
  copy_sample(dir);
  write_file(dir / "notes.txt", "a note\r\n");
  write_file(dir / "caf\x82.txt", "a note\r\n");
  const std::string version = "(TAVRO tools) " + std::string(TAVRO_VERSION);
  testing_support::set_env("SOURCE_DATE_EPOCH", "1700000000");
  struct Case {
    std::vector<std::string> args;
    std::string pdf, title, creator;
  };
  const Case cases[] = {
      {{"notes.txt"}, "notes.pdf", "notes.txt", "ref2pdf " + version},
      {{"../" + dir.path().filename().string() + "/notes.txt", "-o", "n.pdf"},
       "n.pdf",
       "notes.txt",
       "ref2pdf " + version},
      {{"--title", "Caf\xC3\xA9 notes", "notes.txt", "-o", "t.pdf"},
       "t.pdf",
       "Caf\xC3\xA9 notes",
       "ref2pdf " + version},
      // A name that is not UTF-8 keeps what it can.
      {{"--header", "caf\x82.txt", "-o", "c.pdf"},
       "c.pdf",
       "caf\xEF\xBF\xBD.txt",
       "ref2pdf " + version},
      {{"--pdf"}, "MANUAL.PDF", "TAVRO User Reference Manual", "refbook " + version},
  };
  std::set<std::string> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::string first;
    for (int run = 0; run < 2; ++run) {
      RunResult r = c.args[0] == "--pdf" ? refbook(dir, "60\n", c.args) : ref2pdf(dir, c.args);
      ASSERT_EQ(r.exit_status, 0) << r.err;
      std::string bytes = *read_file(dir / c.pdf);
      if (run == 0) first = bytes;
      EXPECT_TRUE(testing_support::bytes_equal(first, bytes)) << "the second run";
    }
    EXPECT_EQ(info(dir, c.pdf, "Title"), c.title);
    EXPECT_EQ(info(dir, c.pdf, "Creator"), c.creator);
    RunResult iso =
        testing_support::run_program(*tool("pdfinfo"), {"-isodates", c.pdf}, dir.path());
    EXPECT_NE(iso.out.find("CreationDate:    2023-11-14T22:13:20Z\n"), std::string::npos)
        << iso.out;
    EXPECT_NE(iso.out.find("ModDate:         2023-11-14T22:13:20Z\n"), std::string::npos)
        << iso.out;
    // An identifier that follows from the content.
    std::smatch id;
    std::string tail = first.substr(first.rfind("/ID["));
    ASSERT_TRUE(std::regex_search(tail, id, std::regex("^/ID\\[<([0-9A-F]{32})><\\1>\\]")))
        << tail.substr(0, 80);
    ids.insert(id[1].str());
  }
  testing_support::unset_env("SOURCE_DATE_EPOCH");
  // The first two are the same document, named two ways; every other has
  // an identifier of its own.
  EXPECT_EQ(ids.size(), std::size(cases) - 1);
}

TEST(Ref2pdf, HeaderNamesTheTextItsDateAndThePage) {
  NEED_POPPLER();
  TempDir dir;
  fs::create_directory(dir / "sub");
  write_file(dir / "sub/PIECE.001", numbered_lines(1, 130));
  // A name with a character the font lacks (a CJK ideograph) and bytes
  // that are not UTF-8.
  const std::string odd = "\xE6\xBC\xA2-\xFF.txt";
  write_file(dir / odd, "x\n");
  // Noon of 15 March 2024 in UTC, and the header's date in UTC too.
  for (const std::string& name : {std::string("sub/PIECE.001"), odd}) {
    fs::last_write_time(dir / name, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(
                                        std::chrono::seconds(1710504000))));
  }
  testing_support::set_env("TZ", "UTC");
  RunResult r = ref2pdf(dir, {"--header", "sub/PIECE.001"});
  RunResult r2 = ref2pdf(dir, {"--header", odd, "-o", "odd.pdf"});
  testing_support::unset_env("TZ");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(r2.exit_status, 0) << r2.err;
  std::vector<std::string> pages = pdf_pages(dir, "sub/PIECE.pdf");
  ASSERT_EQ(pages.size(), 2u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::string first_line = pages[i].substr(0, pages[i].find('\n'));
    std::stringstream words(first_line);
    std::vector<std::string> got;
    for (std::string w; words >> w;) got.push_back(w);
    EXPECT_EQ(got, (std::vector<std::string>{"sub/PIECE.001", "2024-03-15", "Page",
                                             std::to_string(i + 1), "of", "2"}));
    // The text follows the header, line for line.
    std::string text = pages[i].substr(pages[i].find('\n') + 1);
    EXPECT_EQ(comparable(text),
              comparable(numbered_lines(66 * static_cast<int>(i) + 1,
                                        std::min(130, 66 * static_cast<int>(i + 1)))));
  }
  std::string odd_page = pdf_pages(dir, "odd.pdf").at(0);
  EXPECT_TRUE(odd_page.starts_with("\xE6\xBC\xA2-\xEF\xBF\xBD.txt")) << odd_page;
  EXPECT_NE(odd_page.find("Page 1 of 1"), std::string::npos) << odd_page;
}

// The header spans the text's own width: its name begins at the text's
// first column and its page number ends at the widest line's last, on the
// scale of the text; the date lies centred between them.
TEST(Ref2pdf, TheHeaderLinesUpWithTheText) {
  NEED_POPPLER();
  for (std::size_t width : {80u, 132u}) {
    SCOPED_TRACE(std::to_string(width) + " columns");
    TempDir dir;
    write_file(dir / "W.TXT", "start\r\n" + std::string(width - 3, '-') + "end\r\n");
    ASSERT_EQ(ref2pdf(dir, {"--header", "--paper", "a4", "W.TXT"}).exit_status, 0);
    std::vector<Word> words = words_of(dir, "W.PDF");
    ASSERT_EQ(words.size(), 8u);  // W.TXT, the date, Page 1 of 1, start, the rule
    const double scale = std::min(1.0, (595.276 - 38) / (static_cast<double>(width) * 7.2));
    const double right = 19 + static_cast<double>(width) * 7.2 * scale;
    EXPECT_EQ(words[0].text, "W.TXT");
    EXPECT_NEAR(words[0].left, 19, 0.02);
    EXPECT_EQ(words[5].text, "1");
    EXPECT_NEAR(words[5].right, right, 0.02);
    EXPECT_NEAR(words[7].right, right, 0.02) << "the text's own right edge";
    EXPECT_NEAR((words[1].left + words[1].right) / 2, (19 + right) / 2, 7.2 * scale);
    EXPECT_LT(words[0].bottom, words[6].top) << "the header above the text";
  }
}

// A font that lacks a glyph of the text is refused by the first one it
// lacks, before anything is written; the bytes the text does not use do not
// count.
TEST(Ref2pdf, AFontWithoutAGlyphOfTheTextIsRefused) {
  // DejaVu Math TeX Gyre has no U+263A, the glyph of byte 1.
  const fs::path lacking = "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf";
  if (!fs::exists(lacking)) GTEST_SKIP() << lacking << " is not installed (fonts-dejavu-extra)";
  TempDir dir;
  fs::copy_file(lacking, dir / "m.ttf");
  write_file(dir / "A.TXT", "a\001\002b\r\n");
  write_file(dir / "B.TXT", "ab\r\n");
  RunResult r = ref2pdf(dir, {"--font", "m.ttf", "A.TXT"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "could not write 'A.PDF': the font 'm.ttf' has no glyph for U+263A\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"A.TXT", "B.TXT", "m.ttf"}));
  r = ref2pdf(dir, {"--font", "m.ttf", "B.TXT"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

// The items of the PDF's outline, as pdftohtml lists them: each title with
// the number of its page.
std::vector<std::pair<std::string, int>> outline_of(const TempDir& dir, const std::string& pdf) {
  std::string xml = run_tool("pdftohtml", {"-xml", "-i", "-stdout", "-q", pdf}, dir);
  std::vector<std::pair<std::string, int>> items;
  const std::string open = "<item page=\"";
  for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
    std::size_t quote = xml.find('"', at + open.size());
    std::size_t end = xml.find("</item>", quote);
    std::string title = xml.substr(quote + 2, end - quote - 2);
    for (auto [entity, ch] :
         {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}}) {
      for (std::size_t e; (e = title.find(entity)) != std::string::npos;)
        title.replace(e, std::strlen(entity), ch);
    }
    items.emplace_back(title, std::stoi(xml.substr(at + open.size(), quote - at - open.size())));
  }
  return items;
}

// The label of every page, from qpdf's account of the page label ranges.
std::vector<std::string> labels_of(const TempDir& dir, const std::string& pdf, int pages) {
  std::string json = run_tool("qpdf", {"--json", "--json-key=pagelabels", pdf}, dir);
  std::vector<std::string> labels(static_cast<std::size_t>(pages));
  std::regex range("\"index\": (\\d+),\\s*\"label\": \\{([^}]*)\\}");
  std::regex prefix("\"/P\": \"u:([^\"]*)\"");
  std::regex start("\"/St\": (\\d+)");
  std::vector<std::tuple<int, std::string, bool, int>> ranges;
  for (std::sregex_iterator i(json.begin(), json.end(), range), e; i != e; ++i) {
    std::string body = (*i)[2];
    std::smatch m;
    std::string p = std::regex_search(body, m, prefix) ? m[1].str() : "";
    int st = std::regex_search(body, m, start) ? std::stoi(m[1]) : 1;
    ranges.emplace_back(std::stoi((*i)[1]), p, body.find("\"/S\": \"/D\"") != std::string::npos,
                        st);
  }
  for (std::size_t r = 0; r < ranges.size(); ++r) {
    auto [from, p, decimal, st] = ranges[r];
    int to = r + 1 < ranges.size() ? std::get<0>(ranges[r + 1]) : pages;
    for (int page = from; page < to && page < pages; ++page) {
      labels[static_cast<std::size_t>(page)] =
          p + (decimal ? std::to_string(st + page - from) : "");
    }
  }
  return labels;
}

// What the outline and the labels must say, found in the manual's own text:
// each part and each topic by its first line, looked for from the page of
// the one before on.
TEST(RefbookPdf, OutlineAndPageLabelsOfTheSampleManual) {
  NEED_POPPLER();
  if (!tool("pdftohtml")) GTEST_SKIP() << "pdftohtml is not installed (poppler-utils)";
  for (const char* length : {"20", "60"}) {
    SCOPED_TRACE(std::string(length) + " lines");
    TempDir dir;
    copy_sample(dir);
    ASSERT_EQ(refbook(dir, std::string(length) + "\n", {"--pdf"}).exit_status, 0);
    std::vector<std::string> pages = utf8_pages(*read_file(dir / "MANUAL.REF"));
    auto first_text_line = [](const std::string& text) {
      std::stringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        line.erase(0, line.find_first_not_of(" \r\t"));
        line.erase(line.find_last_not_of(" \r\t") + 1);
        if (!line.empty() && line[0] != '|') return line;  // a bar breaks the page
      }
      return std::string();
    };
    // Every part and topic: its title, and the line its page must hold.
    std::vector<std::pair<std::string, std::string>> wanted = {
        {"Title Page", "TAVRO(tm) Text Editing System"}};
    for (const char* doc : {"LICENSE.DOC", "OMBUDSMN.ASP", "REGISTER.ME", "INVOICE.DOC"}) {
      wanted.emplace_back(doc, first_text_line(*read_file(dir / doc)));
    }
    wanted.emplace_back("Table of Contents", "Table of Contents");
    std::string help = *read_file(dir / "ONLINE.HLP");
    for (std::size_t at = help.find("\n!"); at != std::string::npos;
         at = help.find("\n!", at + 1)) {
      std::string rest = help.substr(help.find('\n', at + 1) + 1);
      std::string title = print::cp437_to_utf8(first_text_line(rest.substr(0, rest.find("\n!"))));
      wanted.emplace_back(title, title);
    }
    if (help.starts_with("!")) {
      std::string rest = help.substr(help.find('\n') + 1);
      std::string title = print::cp437_to_utf8(first_text_line(rest.substr(0, rest.find("\n!"))));
      wanted.insert(wanted.begin() + 6, {title, title});
    }
    std::vector<std::pair<std::string, int>> expected;
    std::size_t page = 0;
    for (const auto& [title, line] : wanted) {
      while (page < pages.size() && pages[page].find(line) == std::string::npos) ++page;
      ASSERT_LT(page, pages.size()) << title;
      expected.emplace_back(title, static_cast<int>(page) + 1);
    }
    EXPECT_EQ(outline_of(dir, "MANUAL.PDF"), expected);

    if (!tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    // The parts before the help text by what they are, a side document of
    // several pages with their numbers; each help page by its footer.
    std::vector<std::string> labels(pages.size());
    labels[0] = "Title";
    for (std::size_t part = 1; part <= 4; ++part) {
      std::size_t from = static_cast<std::size_t>(expected[part].second - 1);
      std::size_t to = static_cast<std::size_t>(expected[part + 1].second - 1);
      for (std::size_t p = from; p < to; ++p) {
        labels[p] =
            expected[part].first + (to - from > 1 ? " " + std::to_string(p - from + 1) : "");
      }
    }
    std::size_t contents = static_cast<std::size_t>(expected[5].second - 1);
    labels[contents] = "Contents";
    for (std::size_t p = contents + 1; p < pages.size(); ++p)
      labels[p] = std::to_string(p - contents);
    for (std::size_t p = contents + 1; p < pages.size(); ++p) {
      ASSERT_NE(pages[p].find("Page " + std::string(p - contents < 10 ? " " : "") + labels[p]),
                std::string::npos)
          << "the footer of page " << p + 1;
    }
    EXPECT_EQ(labels_of(dir, "MANUAL.PDF", static_cast<int>(pages.size())), labels);
  }
}

// The font: the regular face of the family that was asked for, and none
// that lacks a glyph of the text, which is refused by the first one it
// lacks (the code page's U+263A for byte 1).
TEST(Ref2pdf, TheFontIsTheRegularFaceAndHasEveryGlyph) {
  NEED_POPPLER();
  TempDir dir;
  write_file(dir / "A.TXT", "a\001b\r\n");
  RunResult r = ref2pdf(dir, {"A.TXT"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string fonts = run_tool("pdffonts", {"A.PDF"}, dir);
  EXPECT_NE(fonts.find("+DejaVuSansMono "), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find("Bold"), std::string::npos) << fonts;

  r = ref2pdf(dir, {"--font", "Noto Sans Mono", "A.TXT", "-o", "N.pdf"});
  if (r.err.find("is not installed") != std::string::npos) {
    GTEST_SKIP() << "Noto Sans Mono, which lacks U+263A, is not installed";
  }
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "could not write 'N.pdf': the font 'Noto Sans Mono' has no glyph for U+263A\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"A.PDF", "A.TXT"}));
}

// A font collection of the given font files, face k the k-th: their table
// directories one after another, then every table, each at its new place.
std::string font_collection(const std::vector<std::string>& fonts) {
  auto get = [](const std::string& f, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(f[at + i]);
    return v;
  };
  auto put32 = [](std::string* out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) *out += static_cast<char>(v >> shift & 0xFF);
  };
  std::string head = "ttcf";
  put32(&head, 0x00010000);
  put32(&head, static_cast<std::uint32_t>(fonts.size()));
  std::size_t at = head.size() + 4 * fonts.size();
  for (const std::string& f : fonts) {
    put32(&head, static_cast<std::uint32_t>(at));
    at += 12 + 16 * get(f, 4, 2);
  }
  std::string dirs, tables;
  for (const std::string& f : fonts) {
    const std::uint32_t count = get(f, 4, 2);
    dirs += f.substr(0, 12);
    for (std::uint32_t t = 0; t < count; ++t) {
      const std::size_t record = 12 + 16 * t;
      const std::uint32_t offset = get(f, record + 8, 4), length = get(f, record + 12, 4);
      dirs += f.substr(record, 8);
      put32(&dirs, static_cast<std::uint32_t>(at + tables.size()));
      put32(&dirs, length);
      tables += f.substr(offset, length);
      tables.append((4 - tables.size() % 4) % 4, '\0');
    }
  }
  return head + dirs + tables;
}

// In a font collection the face of the family asked for is taken, not the
// first face of the file.
TEST(Ref2pdf, TheFaceOfACollectionIsTheFamilyAskedFor) {
  NEED_POPPLER();
  if (!tool("fc-match")) GTEST_SKIP() << "fc-match is not installed (fontconfig)";
  TempDir dir;
  std::vector<std::string> fonts;
  for (const char* family : {"DejaVu Sans:style=Book", "DejaVu Sans Mono:style=Book"}) {
    std::string file = run_tool("fc-match", {"-f", "%{file}", family}, dir);
    std::optional<std::string> bytes = read_file(file);
    if (!bytes || !file.ends_with(".ttf")) GTEST_SKIP() << family << " is not installed";
    fonts.push_back(*bytes);
  }
  fs::create_directory(dir / "fonts");
  write_file(dir / "fonts" / "pair.ttc", font_collection(fonts));
  write_file(dir / "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><dir>" +
                                     (dir / "fonts").string() + "</dir><cachedir>" +
                                     (dir / "cache").string() + "</cachedir></fontconfig>\n");
  write_file(dir / "A.TXT", "a\001b\r\n");
  testing_support::set_env("FONTCONFIG_FILE", (dir / "fonts.conf").string());
  RunResult mono = ref2pdf(dir, {"A.TXT", "-o", "MONO.pdf"});
  RunResult sans = ref2pdf(dir, {"--font", "DejaVu Sans", "A.TXT", "-o", "SANS.pdf"});
  testing_support::unset_env("FONTCONFIG_FILE");
  ASSERT_EQ(mono.exit_status, 0) << mono.err;
  ASSERT_EQ(sans.exit_status, 0) << sans.err;
  const std::string mono_fonts = run_tool("pdffonts", {"MONO.pdf"}, dir);
  EXPECT_NE(mono_fonts.find("+DejaVuSansMono "), std::string::npos) << mono_fonts;
  const std::string sans_fonts = run_tool("pdffonts", {"SANS.pdf"}, dir);
  EXPECT_NE(sans_fonts.find("+DejaVuSans "), std::string::npos) << sans_fonts;
}

// Which side failed, with the system's reason, and no PDF left behind: a
// directory to read, and a device that is always full to write (made here,
// never the system's own).
TEST(Ref2pdf, AFailureNamesTheSideThatFailed) {
  TempDir dir;
  fs::create_directory(dir / "D");
  RunResult r = ref2pdf(dir, {"D"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "could not read 'D': " + system_message(EISDIR) + "\n");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"D"});

#ifndef _WIN32
  write_file(dir / "A.TXT", "text\r\n");
  if (::mknod((dir / "FULL").c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
  }
  // Small, the PDF fails at the last flush; of many pages, while the writer
  // writes it.
  std::string pages;
  for (int i = 0; i < 2000; ++i) pages += "page " + std::to_string(i) + "\r\n\f";
  write_file(dir / "B.TXT", pages);
  for (const char* text : {"A.TXT", "B.TXT"}) {
    r = ref2pdf(dir, {text, "-o", "FULL"});
    EXPECT_EQ(r.exit_status, 1) << text;
    EXPECT_EQ(r.err, "could not write 'FULL': " + system_message(ENOSPC) + "\n") << text;
  }
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"A.TXT", "B.TXT", "D", "FULL"}));
#endif
}

// The PDF's last bytes go out with the final flush and the close: a
// failure of either is a failure to write, never a PDF in place of the old.
TEST(RenderPdf, AFailedFinalFlushOrCloseIsNeverASuccess) {
  struct Case {
    const char* what;
    std::function<void(dos::MemEnv&)> fault;
    int err;
  };
  const Case cases[] = {
      {"the final flush", [](dos::MemEnv& env) { env.set_space(100); }, ENOSPC},
      {"the close", [](dos::MemEnv& env) { env.fail_closes(true); }, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dos::MemEnv env;
    env.put("A.TXT", "text\r\n");
    env.put("OLD.PDF", "an older PDF");
    c.fault(env);
    print::PdfOutcome outcome = print::render_pdf(env, "A.TXT", "OLD.PDF", {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.read_failed);
    EXPECT_EQ(outcome.reason, system_message(c.err));
    EXPECT_EQ(env.get("OLD.PDF"), "an older PDF");
    EXPECT_EQ(env.files().size(), 2u) << "the text and the old PDF, no temporary file";
  }
}

// A read that fails in any pass over the text (the first, which measures
// it, or the one that draws it) fails the run on the reading side, and
// leaves the old PDF.
TEST(RenderPdf, AFailedReadOfTheTextKeepsTheOldPdf) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\r\n";
  for (std::int64_t after : {std::int64_t{0}, std::int64_t{1000}, std::int64_t{30000}}) {
    SCOPED_TRACE(after);
    dos::MemEnv env;
    env.put("A.TXT", text);
    env.put("OLD.PDF", "an older PDF");
    env.fail_reads("A.TXT", after);
    print::PdfOutcome outcome = print::render_pdf(env, "A.TXT", "OLD.PDF", {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.read_failed);
    EXPECT_EQ(outcome.reason, env.last_error());  // the stand-in's words for it
    EXPECT_EQ(env.get("OLD.PDF"), "an older PDF");
    EXPECT_EQ(env.files().size(), 2u);
  }
}

#ifndef _WIN32
// Sets or clears the immutable flag, as chattr does; false where the file
// system or the lack of a capability refuses it.
bool set_immutable(const fs::path& file, bool on) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// The PDF replaces the file a name finally designates: links are followed
// as far as the system itself follows them, each relative one from its own
// directory, and the links stay links.
TEST(Ref2pdf, TheOutputIsTheFileAtTheEndOfItsLinks) {
  TempDir dir;
  write_file(dir / "A.TXT", "text\r\n");
  write_file(dir / "REAL.PDF", "old");
  // L1 -> L2 -> ... -> L40 -> REAL.PDF: forty links, the most the kernel
  // follows before it gives up with ELOOP.
  const int chain = 40;
  for (int i = 1; i <= chain; ++i) {
    fs::create_symlink(i == chain ? "REAL.PDF" : "L" + std::to_string(i + 1),
                       dir / ("L" + std::to_string(i)));
  }
  RunResult r = ref2pdf(dir, {"A.TXT", "-o", "L1"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "REAL.PDF")->substr(0, 5), "%PDF-");
  for (int i = 1; i <= chain; ++i) {
    EXPECT_TRUE(fs::is_symlink(dir / ("L" + std::to_string(i)))) << "L" << i;
  }
  EXPECT_EQ(list_dir(dir.path()).size(), 2u + chain) << "no temporary file is left";

  // SUB/OUT.PDF -> REAL.PDF means SUB/REAL.PDF, not the one in the
  // current directory.
  write_file(dir / "REAL.PDF", "old");
  fs::create_directory(dir / "SUB");
  write_file(dir / "SUB" / "REAL.PDF", "old in SUB");
  fs::create_symlink("REAL.PDF", dir / "SUB" / "OUT.PDF");
  r = ref2pdf(dir, {"A.TXT", "-o", "SUB/OUT.PDF"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "SUB" / "REAL.PDF")->substr(0, 5), "%PDF-");
  EXPECT_EQ(read_file(dir / "REAL.PDF"), "old");
  EXPECT_TRUE(fs::is_symlink(dir / "SUB" / "OUT.PDF"));
  EXPECT_EQ(list_dir(dir / "SUB"), (std::vector<std::string>{"OUT.PDF", "REAL.PDF"}));
}

// A PDF that cannot take the old one's place (an immutable file refuses the
// rename over it) is a failure in the system's words, and leaves the old
// PDF and nothing else.
TEST(Ref2pdf, AFailedRenameKeepsTheOldPdf) {
  TempDir dir;
  write_file(dir / "A.TXT", "text\r\n");
  write_file(dir / "OLD.PDF", "an older PDF");
  if (!set_immutable(dir / "OLD.PDF", true)) {
    GTEST_SKIP() << "no immutable file can be made here: " << std::strerror(errno);
  }
  RunResult r = ref2pdf(dir, {"A.TXT", "-o", "OLD.PDF"});
  set_immutable(dir / "OLD.PDF", false);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "could not write 'OLD.PDF': " + system_message(EPERM) + "\n");
  EXPECT_EQ(read_file(dir / "OLD.PDF"), "an older PDF");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"A.TXT", "OLD.PDF"}));
}
#endif

// Every reader takes every kind of page the writer makes, and gives its
// text back line by line: plain and boxed text, every byte of the code
// page, struck-over rows, a text of CR line ends, a line wrapped over rows,
// a turned page, a header with a name the font lacks, an empty text.
TEST(PdfReaders, TakeEveryKindOfPage) {
  if (auto missing = testing_support::missing_pdf_readers(); !missing.empty())
    GTEST_SKIP() << missing.front() << " is not installed";
  const std::string every_byte = print_e2e::every_shown_byte(33) + "\r\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> options;
    // The text layer, page by page; empty to compare with the text.
    std::vector<std::string> pages;
  };
  const Case cases[] = {
      {"plain", "one\r\ntwo\r\n\fthree\r\n", {}, {}},
      {"boxed", "\xC9\xCD\xCD\xBB\r\n\xBA ab \xBA\r\n\xC8\xCD\xCD\xBC\r\n", {}, {}},
      {"every byte", every_byte, {}, {}},
      {"struck over", "Name\r____\r\nnext\r\n", {}, {"Name____\nnext\n"}},
      {"CR line ends", "one\rtwo\r\rthree\r", {}, {"one\ntwo\n\nthree\n"}},
      {"wrapped",
       std::string(200, 'x') + "\r\n",
       {"--paper", "a4"},
       {std::string(154, 'x') + "\n" + std::string(46, 'x') + "\n"}},
      {"landscape", std::string(132, '=') + "\r\n", {"--landscape", "--paper", "a4"}, {}},
      {"empty", "", {}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "T.TXT", c.text);
    std::vector<std::string> args = c.options;
    args.push_back("T.TXT");
    RunResult r = ref2pdf(dir, args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    testing_support::PdfCheck pdf = testing_support::check_pdf(dir / "T.PDF");
    EXPECT_TRUE(pdf.accepted()) << pdf.complaints();
    ASSERT_EQ(pdf.fonts.size(), 1u);
    EXPECT_TRUE(pdf.fonts[0].embedded && pdf.fonts[0].subset && pdf.fonts[0].to_unicode);
    EXPECT_TRUE(pdf.fonts[0].name.ends_with("+DejaVuSansMono")) << pdf.fonts[0].name;
    std::vector<std::string> want = c.pages.empty() ? utf8_pages(c.text) : c.pages;
    std::vector<std::string> got = pdf.pages();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(comparable(got[i]), comparable(want[i])) << "page " << i + 1;
    }
  }
}

// A header character that no byte of the code page shows takes a code the
// text leaves free; where the text uses every byte, a second font of the
// same glyphs, with codes of two bytes, draws it.
TEST(PdfReaders, TakeAHeaderBeyondTheCodePage) {
  if (auto missing = testing_support::missing_pdf_readers(); !missing.empty())
    GTEST_SKIP() << missing.front() << " is not installed";
  const std::string every_byte = print_e2e::every_shown_byte(65);
  // Six characters outside code page 437, one more than the codes that a
  // text can never use (TAB, LF, FF, CR and Ctrl-Z are its layout).
  const std::string name =
      "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA\xE2\x82\xAC\xC5\x81.txt";
  for (const auto& [text, fonts] :
       {std::pair{std::string("plain\r\n"), 1u}, std::pair{every_byte + "\r\n", 2u}}) {
    SCOPED_TRACE(fonts);
    TempDir dir;
    write_file(dir / name, text);
    ASSERT_EQ(ref2pdf(dir, {"--header", name, "-o", "H.pdf"}).exit_status, 0);
    testing_support::PdfCheck pdf = testing_support::check_pdf(dir / "H.pdf");
    EXPECT_TRUE(pdf.accepted()) << pdf.complaints();
    ASSERT_EQ(pdf.fonts.size(), fonts);
    for (const testing_support::PdfFont& font : pdf.fonts) {
      EXPECT_EQ(font.name, pdf.fonts[0].name) << "one subset";
      EXPECT_TRUE(font.embedded && font.subset && font.to_unicode);
    }
    ASSERT_EQ(pdf.pages().size(), 1u);
    EXPECT_TRUE(pdf.pages()[0].starts_with(name)) << pdf.pages()[0];
    std::string body = pdf.pages()[0].substr(pdf.pages()[0].find('\n') + 1);
    EXPECT_EQ(comparable(body), comparable(utf8_pages(text)[0]));
  }
}

// A document of more pages than two levels of the page tree hold keeps its
// pages in order, and each reader counts them all.
TEST(Ref2pdf, ThousandsOfPagesInOrder) {
  NEED_POPPLER();
  if (!tool("qpdf") || !tool("mutool")) GTEST_SKIP() << "qpdf or mutool is not installed";
  TempDir dir;
  const int count = 64 * 65 + 7;
  std::string text;
  for (int i = 1; i <= count; ++i) text += "page " + std::to_string(i) + "\r\n\f";
  write_file(dir / "P.TXT", text);
  ASSERT_EQ(ref2pdf(dir, {"P.TXT"}).exit_status, 0);
  EXPECT_EQ(info(dir, "P.PDF", "Pages"), std::to_string(count));
  std::vector<std::string> pages = pdf_pages(dir, "P.PDF");
  ASSERT_EQ(pages.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(comparable(pages[static_cast<std::size_t>(i)]),
              std::vector<std::string>{"page " + std::to_string(i + 1)});
  }
  RunResult check = testing_support::run_program(*tool("qpdf"), {"--check", "P.PDF"}, dir.path());
  EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
  RunResult mu = testing_support::run_program(*tool("mutool"), {"info", "P.PDF"}, dir.path());
  EXPECT_NE(mu.out.find("Pages: " + std::to_string(count)), std::string::npos) << mu.out;
  EXPECT_EQ(mu.err, "");
}

// A struck-over row is drawn in the columns of the row, each strike from
// its first column, and read as its characters in their order.
TEST(Ref2pdf, AStruckOverRowIsDrawnInItsOwnColumns) {
  NEED_POPPLER();
  TempDir dir;
  write_file(dir / "U.TXT", "Name\r____\r\nName\r\n");
  ASSERT_EQ(ref2pdf(dir, {"--paper", "a4", "U.TXT"}).exit_status, 0);
  std::vector<Word> words = words_of(dir, "U.PDF");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].text, "Name____");
  EXPECT_EQ(words[1].text, "Name");
  EXPECT_NEAR(words[0].left, 19, 0.01);
  EXPECT_NEAR(words[0].right, words[1].right, 0.01) << "four columns, not eight";
  // The underline's ink lies under the letters: row 1 has ink where row 2
  // has none, below the letters' baseline, and none past the fourth column.
  Ink under = ink_of(dir, "U.PDF", 1, 144);
  EXPECT_LT(under.right, (19 + 4 * 7.2 + 1) / 72);
}

// Where each glyph of a boxed page lands: every word begins at its column
// on the grid of the scale, and every row at its line.
TEST(Ref2pdf, GlyphsSitInTheColumnsOfTheText) {
  NEED_POPPLER();
  for (std::size_t width : {60u, 120u}) {
    SCOPED_TRACE(std::to_string(width) + " columns");
    std::string text;
    std::vector<std::tuple<std::string, std::size_t, std::size_t>> placed;  // word, column, row
    for (std::size_t row = 0; row < 20; ++row) {
      std::string line = "\xBA";
      while (line.size() < width - 8) {
        std::string word = "w" + std::to_string(row) + "c" + std::to_string(line.size() + 1);
        line += " ";
        placed.emplace_back(word, line.size(), row + 1);
        line += word;
      }
      // A run of blanks would join the words around it in pdftotext's
      // account of words: single blanks only.
      text += line + " \xBA\r\n";
    }
    text = "\xC9" + std::string(width - 2, '\xCD') + "\xBB\r\n" + text + "\xC8" +
           std::string(width - 2, '\xCD') + "\xBC\r\n";
    TempDir dir;
    write_file(dir / "G.TXT", text);
    ASSERT_EQ(ref2pdf(dir, {"--paper", "a4", "G.TXT"}).exit_status, 0);
    const double scale = std::min(1.0, (595.276 - 38) / (static_cast<double>(width) * 7.2));
    std::map<std::string, Word> found;
    for (const Word& w : words_of(dir, "G.PDF")) found[w.text] = w;
    for (const auto& [word, column, row] : placed) {
      ASSERT_TRUE(found.count(word)) << word;
      const Word& w = found[word];
      EXPECT_NEAR(w.left, 19 + static_cast<double>(column) * 7.2 * scale, 0.02) << word;
      EXPECT_NEAR(w.right - w.left, static_cast<double>(word.size()) * 7.2 * scale, 0.02) << word;
      EXPECT_NEAR(w.top, found["w0c2"].top + static_cast<double>(row - 1) * 12 * scale, 0.02)
          << word;
    }
  }
}

// No character is dropped, however long the line: its rows follow one
// another in the text layer, and the page goes on over as its rows fill it.
TEST(Ref2pdf, AVeryLongLineKeepsEveryCharacter) {
  NEED_POPPLER();
  TempDir dir;
  std::string line;
  for (int i = 0; line.size() < 500000; ++i) line += std::to_string(i % 10);
  write_file(dir / "L.TXT", "before\r\n" + line + "\r\nafter\r\n");
  RunResult r = ref2pdf(dir, {"--paper", "a4", "L.TXT"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::string all = run_tool("pdftotext", {"L.PDF", "-"}, dir);
  std::string joined;
  for (char c : all) {
    if (c != '\n' && c != '\f') joined += c;
  }
  EXPECT_TRUE(joined == "before" + line + "after") << joined.size();
  // 154 columns a row at 6 pt on A4, 66 rows a page.
  const std::size_t rows = 2 + (line.size() + 153) / 154;
  EXPECT_EQ(info(dir, "L.PDF", "Pages"), std::to_string((rows + 65) / 66));
}

// The links of each outline item and of the outline itself, by object
// number, as mutool lists the objects, one a line: 0 for a link not there.
struct OutlineLinks {
  int parent = 0, prev = 0, next = 0, first = 0, last = 0;
  long count = 0;
};
std::map<int, OutlineLinks> outline_links(const TempDir& dir, const std::string& pdf) {
  std::map<int, OutlineLinks> items;
  std::stringstream in(run_tool("mutool", {"show", pdf, "grep"}, dir));
  for (std::string line; std::getline(in, line);) {
    const bool item = line.find("/Title") != std::string::npos;
    if (!item && line.find("/Type/Outlines") == std::string::npos) continue;
    auto link = [&](const char* key) {
      std::size_t at = line.find(key);
      return at == std::string::npos ? 0L : std::stol(line.substr(at + std::strlen(key)));
    };
    items[std::stoi(line)] = {static_cast<int>(link("/Parent ")), static_cast<int>(link("/Prev ")),
                              static_cast<int>(link("/Next ")),   static_cast<int>(link("/First ")),
                              static_cast<int>(link("/Last ")),   link("/Count ")};
  }
  return items;
}

// Walks the children of `parent` from its /First along /Next, holding each
// to the links back (/Prev, /Parent, the parent's /Last); the items under
// it, counted as /Count counts them. An item met twice is a loop.
long walk_outline(const std::map<int, OutlineLinks>& items, int parent, std::set<int>& seen) {
  const OutlineLinks& p = items.at(parent);
  long below = 0;
  int before = 0;
  for (int k = p.first; k != 0; k = items.at(k).next) {
    if (!seen.insert(k).second) {
      ADD_FAILURE() << "item " << k << " is met twice";
      break;
    }
    const OutlineLinks& item = items.at(k);
    EXPECT_EQ(item.parent, parent) << "item " << k;
    EXPECT_EQ(item.prev, before) << "item " << k;
    below += 1 + walk_outline(items, k, seen);
    before = k;
  }
  EXPECT_EQ(p.last, before) << "the /Last of " << parent;
  if (p.first != 0) {
    EXPECT_EQ(p.count, below) << "the /Count of " << parent;
  }
  return below;
}

// The outline of the caller, nested by level, each entry leading to the
// top of its own line.
TEST(RenderPdf, TheOutlineNestsAndLeadsToEachLine) {
  if (!tool("mutool")) GTEST_SKIP() << "mutool is not installed (mupdf-tools)";
  TempDir dir;
  write_file(dir / "T.TXT",
             numbered_lines(1, 30) + "\f" + numbered_lines(1, 30) + "\f" + numbered_lines(1, 30));
  print::PdfOptions options;
  options.paper = "a4";
  options.page_lines = 0;
  options.outline = {{"Part A", 0, 0, 0},  {"A one", 0, 10, 1},  {"A two", 1, 5, 1},
                     {"A two a", 1, 6, 2}, {"Part B", 2, 20, 0}, {"B one", 2, 29, 1},
                     {"gone", 7, 0, 0}};
  std::vector<std::pair<std::size_t, std::size_t>> done;
  options.on_progress = [&](std::size_t n, std::size_t total) { done.emplace_back(n, total); };
  print::PdfOutcome outcome = print::render_pdf(dos::default_env(), (dir / "T.TXT").string(),
                                                (dir / "T.PDF").string(), options);
  ASSERT_TRUE(outcome.ok) << outcome.reason;
  EXPECT_EQ(done, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
  // mutool's outline: a tab for each level, the title, the page and the
  // place, in points from the top of the page.
  std::string outline = run_tool("mutool", {"show", "T.PDF", "outline"}, dir);
  std::vector<std::string> lines;
  std::stringstream in(outline);
  for (std::string l; std::getline(in, l);) {
    if (l.starts_with("|") || l.starts_with("+") || l.starts_with("-")) l.erase(0, 1);
    l.erase(l.find("&zoom"), 9);  // "&zoom=nan"
    lines.push_back(l);
  }
  // Lines 12 points apart from 37 points down, at full scale: 30 lines
  // fit A4.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "\t\"Part A\"\t#page=1,0,37",
                       "\t\t\"A one\"\t#page=1,0,157",
                       "\t\t\"A two\"\t#page=2,0,97",
                       "\t\t\t\"A two a\"\t#page=2,0,109",
                       "\t\"Part B\"\t#page=3,0,277",
                       "\t\t\"B one\"\t#page=3,0,385",
                   }))
      << outline;
  // A viewer that goes back along an outline, or up it, needs the links
  // that lead there.
  std::map<int, OutlineLinks> items = outline_links(dir, "T.PDF");
  ASSERT_EQ(items.size(), 7u) << "the outline and its six items";
  auto root =
      std::find_if(items.begin(), items.end(), [](const auto& i) { return !i.second.parent; });
  ASSERT_NE(root, items.end());
  std::set<int> seen;
  EXPECT_EQ(walk_outline(items, root->first, seen), 6);
}

// The bytes of other code pages as their own glyphs, in the text layer too.
TEST(RenderPdf, OtherCodePagesGiveTheirOwnGlyphs) {
  NEED_POPPLER();
  for (int codepage : {850, 866}) {
    SCOPED_TRACE(codepage);
    TempDir dir;
    const std::string text = print_e2e::upper_half_text();
    write_file(dir / "C.TXT", text);
    print::PdfOptions options;
    options.codepage = codepage;
    print::PdfOutcome outcome = print::render_pdf(dos::default_env(), (dir / "C.TXT").string(),
                                                  (dir / "C.PDF").string(), options);
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    std::string want;
    for (char c : text) {
      want += c == '\r' || c == '\n'
                  ? std::string(1, c)
                  : print::utf8(print::codepage_glyphs(codepage)[static_cast<unsigned char>(c)]);
    }
    std::erase(want, '\r');
    std::vector<std::string> pages = pdf_pages(dir, "C.PDF");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(comparable(pages[0]), comparable(want));
  }
}

}  // namespace
