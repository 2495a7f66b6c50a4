// ref2pdf's command line run as a user runs it: several texts at once, the
// output named with -o, the command lines refused before anything is
// written, the code pages and papers, the progress line on a terminal and
// an interrupt that leaves nothing behind.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "print/codepage.h"
#include "print/cp437.h"
#include "print/print_e2e_support.h"
#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using print_e2e::info;
using print_e2e::ref2pdf;
using print_e2e::run_tool;
using print_e2e::tool;
using testing_support::list_dir;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

#define NEED_PDF_TOOLS()                                                      \
  do {                                                                        \
    for (const char* t : {"pdfinfo", "pdftotext"}) {                          \
      if (!tool(t)) GTEST_SKIP() << t << " is not installed (poppler-utils)"; \
    }                                                                         \
  } while (0)

bool is_pdf(const std::optional<std::string>& bytes) {
  return bytes && bytes->starts_with("%PDF-") &&
         bytes->find("%%EOF", bytes->size() > 8 ? bytes->size() - 8 : 0) != std::string::npos;
}

// Every entry of the directory with its bytes (a link as where it leads).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : list_dir(dir)) {
    std::error_code ec;
    files[name] = fs::is_symlink(dir / name, ec) ? "-> " + fs::read_symlink(dir / name).string()
                                                 : read_file(dir / name).value_or("?");
  }
  return files;
}

// A command line that would write over one of its FILEs, or over the PDF
// of another, is refused as a whole before anything is written: no PDF of
// the FILEs before the one at fault, and every file as it was.
TEST(Ref2pdfCommandLine, WhatWouldBeWrittenOverIsRefusedFirst) {
  TempDir dir;
  for (const char* name :
       {"A.TXT", "B.TXT", "CHAP.TXT", "CHAP.LST", "chap.doc", "X.PDF", "y.Pdf", "H.TXT", "N.TXT"}) {
    write_file(dir / name, std::string("text of ") + name + "\r\n");
  }
  fs::create_directory(dir / "sub");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  std::vector<Case> cases = {
      {{"X.PDF"}, "ref2pdf: 'X.PDF' is a PDF; name the output with -o\n"},
      {{"A.TXT", "y.Pdf"}, "ref2pdf: 'y.Pdf' is a PDF; name the output with -o\n"},
      {{"-o", "OUT.PDF", "A.TXT", "B.TXT"}, "ref2pdf: -o names the output of one FILE\n"},
      {{"A.TXT", "B.TXT", "--output=OUT.PDF"}, "ref2pdf: -o names the output of one FILE\n"},
      {{"X.PDF", "A.TXT", "--output", "OUT.PDF"}, "ref2pdf: -o names the output of one FILE\n"},
      {{"A.TXT", "-o", "A.TXT"}, "ref2pdf: 'A.TXT' would be written over by 'A.TXT'\n"},
      {{"A.TXT", "-o", "./sub/../A.TXT"}, "ref2pdf: 'A.TXT' would be written over by 'A.TXT'\n"},
      {{"CHAP.TXT", "CHAP.LST"}, "ref2pdf: 'CHAP.PDF' would be written over by 'CHAP.LST'\n"},
      {{"A.TXT", "A.TXT"}, "ref2pdf: 'A.PDF' would be written over by 'A.TXT'\n"},
      {{"A.TXT", "sub/../A.TXT"}, "ref2pdf: 'A.PDF' would be written over by 'sub/../A.TXT'\n"},
      // Names are found in any case: chap.doc's chap.pdf would be found as
      // CHAP.TXT's CHAP.PDF.
      {{"B.TXT", "CHAP.TXT", "chap.doc"},
       "ref2pdf: 'CHAP.PDF' would be written over by 'chap.doc'\n"},
  };
  if (testing_support::symlinks_supported()) {
    // N.TXT's PDF is B.TXT through a link; H.TXT's is H.TXT itself.
    fs::create_symlink("B.TXT", dir / "N.PDF");
    fs::create_hard_link(dir / "H.TXT", dir / "H.PDF");
    cases.push_back({{"N.TXT", "B.TXT"}, "ref2pdf: 'B.TXT' would be written over by 'N.TXT'\n"});
    cases.push_back({{"B.TXT", "N.TXT"}, "ref2pdf: 'B.TXT' would be written over by 'N.TXT'\n"});
    cases.push_back({{"A.TXT", "H.TXT"}, "ref2pdf: 'H.TXT' would be written over by 'H.TXT'\n"});
  }
  const std::map<std::string, std::string> before = snapshot(dir.path());
  for (const Case& c : cases) {
    RunResult r = ref2pdf(dir, c.args);
    EXPECT_EQ(r.exit_status, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(c.args);
    EXPECT_TRUE(snapshot(dir.path()) == before)
        << ::testing::PrintToString(c.args) << " changed a file";
  }
}

// Several FILEs, each to its own PDF with its own messages, options before
// and after them; a failure of one leaves the others made and the status
// 1; -o names the PDF of one FILE, a FILE ending in .pdf included.
TEST(Ref2pdfCommandLine, EachFileItsOwnPdf) {
  NEED_PDF_TOOLS();
  TempDir dir;
  write_file(dir / "A.TXT", "first\r\n");
  write_file(dir / "B.LST", "second\r\n\fpage two\r\n");
  write_file(dir / "c.txt", "third\r\n");
  RunResult r = ref2pdf(dir, {"--paper", "Legal", "A.TXT", "B.LST", "--landscape", "c.txt"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "writing A.PDF...\nwriting B.PDF...\nwriting c.pdf...\n");
  EXPECT_EQ(r.err, "");
  for (const auto& [pdf, title, pages] :
       {std::tuple{"A.PDF", "A.TXT", "1"}, {"B.PDF", "B.LST", "2"}, {"c.pdf", "c.txt", "1"}}) {
    EXPECT_TRUE(info(dir, pdf, "Page size").starts_with("1008 x 612")) << pdf;
    EXPECT_EQ(info(dir, pdf, "Title"), title);
    EXPECT_EQ(info(dir, pdf, "Pages"), pages) << pdf;
  }
  EXPECT_EQ(run_tool("pdftotext", {"c.pdf", "-"}, dir), "third\n\n\f");

  // The missing one fails with its message; those around it are made.
  fs::remove(dir / "A.PDF");
  fs::remove(dir / "c.pdf");
  r = ref2pdf(dir, {"A.TXT", "MISSING.TXT", "c.txt"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "writing A.PDF...\nwriting c.pdf...\n");
  EXPECT_EQ(r.err, "could not read 'MISSING.TXT': " + std::string(std::strerror(ENOENT)) + "\n");
  EXPECT_TRUE(is_pdf(read_file(dir / "A.PDF")));
  EXPECT_TRUE(is_pdf(read_file(dir / "c.pdf")));
  EXPECT_FALSE(fs::exists(dir / "MISSING.pdf"));
  EXPECT_FALSE(fs::exists(dir / "MISSING.PDF"));

  // -o in each of its forms, and "--" before a FILE named like an option.
  write_file(dir / "TEXT.PDF", "a DOS text that is named .PDF\r\n");
  write_file(dir / "-x", "a text named -x\r\n");
  fs::create_directory(dir / "sub");
  const struct {
    std::vector<std::string> args;
    std::string shown, pdf;
  } named[] = {
      {{"A.TXT", "-o", "sub/../O1.pdf"}, "sub/../O1.pdf", "O1.pdf"},
      {{"--output", "O2.pdf", "A.TXT"}, "O2.pdf", "O2.pdf"},
      {{"A.TXT", "--output=O3.pdf"}, "O3.pdf", "O3.pdf"},
      {{"-o", "O4.pdf", "TEXT.PDF"}, "O4.pdf", "O4.pdf"},
      {{"--", "-x"}, "-x.pdf", "-x.pdf"},
      {{"-o", "O5.pdf", "--", "-x"}, "O5.pdf", "O5.pdf"},
  };
  for (const auto& c : named) {
    r = ref2pdf(dir, c.args);
    EXPECT_EQ(r.exit_status, 0) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(r.out, "writing " + c.shown + "...\n");
    EXPECT_TRUE(is_pdf(read_file(dir / c.pdf))) << c.pdf;
  }
  EXPECT_EQ(run_tool("pdftotext", {"O4.pdf", "-"}, dir), "a DOS text that is named .PDF\n\n\f");
  EXPECT_EQ(*read_file(dir / "TEXT.PDF"), "a DOS text that is named .PDF\r\n");
}

// An option that is not known is never taken for a FILE: no PDF is made of
// the text after it, nor of one named like the option.
TEST(Ref2pdfCommandLine, AnUnknownOptionIsNoFile) {
  TempDir dir;
  write_file(dir / "in.txt", "text\r\n");
  write_file(dir / "-x", "a text named -x\r\n");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-x", "in.txt"}, {"in.txt", "-x"}}) {
    RunResult r = ref2pdf(dir, args);
    EXPECT_EQ(r.exit_status, 1) << ::testing::PrintToString(args);
    EXPECT_TRUE(r.err.starts_with("Usage: ref2pdf [OPTION]... FILE...\n")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"-x", "in.txt"}));
  }
}

// The glyphs and the text layer follow the code page: the upper half of
// each, as pdftotext gives it back.
TEST(Ref2pdfCommandLine, TheTextLayerFollowsTheCodePage) {
  NEED_PDF_TOOLS();
  TempDir dir;
  write_file(dir / "UPPER.TXT", print_e2e::upper_half_text());
  for (int codepage : print::known_codepages()) {
    SCOPED_TRACE("code page " + std::to_string(codepage));
    std::vector<std::string> args = {"UPPER.TXT", "-o", "U.pdf"};
    if (codepage != 437) args.push_back("--codepage=" + std::to_string(codepage));
    RunResult r = ref2pdf(dir, args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::string want;
    for (int b = 0x80; b < 0x100; ++b) {
      want += print::utf8(print::codepage_glyphs(codepage)[static_cast<std::size_t>(b)]);
      if (b % 32 == 31) want += "\n";
    }
    std::string got = run_tool("pdftotext", {"-layout", "U.pdf", "-"}, dir);
    // pdftotext ends the page with a form feed and keeps no trailing
    // blanks (a no-break space ends 437's and 850's last row).
    std::stringstream want_lines(want), got_lines(got);
    for (std::string w, g; std::getline(want_lines, w);) {
      std::getline(got_lines, g);
      while (w.ends_with("\xC2\xA0")) w.resize(w.size() - 2);
      while (g.ends_with(" ") || g.ends_with("\xC2\xA0"))
        g.resize(g.size() - (g.back() == ' ' ? 1 : 2));
      EXPECT_EQ(g, w);
    }
  }
  // The same bytes read as 437 and as 866 are other letters.
  write_file(dir / "RU.TXT", "\x8F\xE0\xA8\xA2\xA5\xE2\r\n");
  ASSERT_EQ(ref2pdf(dir, {"--codepage", "866", "RU.TXT"}).exit_status, 0);
  EXPECT_EQ(run_tool("pdftotext", {"RU.PDF", "-"}, dir),
            "\u041F\u0440\u0438\u0432\u0435\u0442\n\n\f");
}

// Every paper name of the table, in any case, is the paper of the PDF;
// without --paper, the system's; a name that is not known is told with the
// names taken, and nothing is written.
TEST(Ref2pdfCommandLine, PapersByName) {
  NEED_PDF_TOOLS();
  TempDir dir;
  write_file(dir / "A.TXT", "text\r\n");
  const std::pair<const char*, const char*> papers[] = {
      {"A4", "595.276 x 841.89"},  {"letter", "612 x 792"},    {"Legal", "612 x 1008"},
      {"a5", "419.528 x 595.276"}, {"A3", "841.89 x 1190.55"}, {"dl", "311.811 x 623.622"},
      {"TABLOID", "792 x 1224"},   {"archA", "648 x 864"},
  };
  for (const auto& [paper, size] : papers) {
    RunResult r = ref2pdf(dir, {"--paper", paper, "A.TXT"});
    ASSERT_EQ(r.exit_status, 0) << paper << r.err;
    EXPECT_TRUE(info(dir, "A.PDF", "Page size").starts_with(size)) << paper;
  }
  // A paper smaller than its margins, turned: the text still gets its
  // row, drawn past them.
  for (const char* small : {"a10", "b10"}) {
    RunResult r = ref2pdf(dir, {"--paper", small, "--landscape", "A.TXT"});
    ASSERT_EQ(r.exit_status, 0) << small << r.err;
    EXPECT_TRUE(run_tool("pdftotext", {"A.PDF", "-"}, dir).starts_with("text\n")) << small;
  }
  testing_support::set_env("PAPERSIZE", "A5");
  RunResult r = ref2pdf(dir, {"A.TXT"});
  testing_support::unset_env("PAPERSIZE");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(info(dir, "A.PDF", "Page size").starts_with("419.528 x 595.276"));

  fs::remove(dir / "A.PDF");
  r = ref2pdf(dir, {"A.TXT", "--paper=foolscap"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(r.err.starts_with("ref2pdf: unknown paper size 'foolscap' (a4, letter, note, "))
      << r.err;
  EXPECT_TRUE(r.err.ends_with(" dsheet or esheet)\n")) << r.err;
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"A.TXT"});
}

// MANUAL.PDF's outline as a viewer shows it: each section heading holds
// the topics of its commands, and every entry leads to the line its title
// is printed on (mutool tells the place, pdftotext where the words are).
TEST(RefbookPdfOutline, TopicsNestUnderTheirHeadingsAtTheirLines) {
  NEED_PDF_TOOLS();
  if (!tool("mutool")) GTEST_SKIP() << "mutool is not installed (mupdf-tools)";
  TempDir dir;
  for (const auto& e : fs::directory_iterator(SAMPLE_DIR)) {
    fs::copy_file(e.path(), dir / e.path().filename().string());
  }
  RunResult r = testing_support::run_program(REFBOOK_EXE, {"--pdf"}, dir.path(),
                                             {.stdin_data = "60\n", .file_size_limit = {}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::string help = *read_file(dir / "ONLINE.HLP");
  std::size_t commands = 0;
  for (std::size_t at = help.find('!'); at != std::string::npos; at = help.find("\n!", at + 1)) {
    std::size_t start = help[at] == '!' ? at : at + 1;
    if (help.substr(start, help.find('\n', start) - start).find(',') != std::string::npos) {
      ++commands;
    }
  }
  struct Entry {
    std::size_t depth;
    std::string title;
    int page;
    double y;  // from the top of the page
  };
  std::vector<Entry> entries;
  std::stringstream lines(run_tool("mutool", {"show", "MANUAL.PDF", "outline"}, dir));
  for (std::string line; std::getline(lines, line);) {
    std::size_t quote = line.find('"'), end = line.rfind('"');
    std::size_t hash = line.find("#page=");
    ASSERT_TRUE(quote != std::string::npos && end > quote && hash != std::string::npos) << line;
    std::string before = line.substr(0, quote);
    Entry e{static_cast<std::size_t>(std::count(before.begin(), before.end(), '\t')),
            line.substr(quote + 1, end - quote - 1), std::atoi(line.c_str() + hash + 6), 0};
    std::size_t comma = line.rfind(',');
    ASSERT_NE(comma, std::string::npos) << line;
    e.y = std::atof(line.c_str() + comma + 1);
    entries.push_back(e);
  }
  ASSERT_GT(entries.size(), 6u);
  std::size_t nested = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    SCOPED_TRACE(e.title);
    ASSERT_TRUE(e.depth == 1 || e.depth == 2) << e.depth;
    if (e.depth == 2) {
      ++nested;
      EXPECT_GT(i, 0u);
    }
    if (i < 6) {
      EXPECT_EQ(e.depth, 1u) << "the parts before the help stand alone";
      continue;
    }
    // The first word of the title, printed at the place the entry leads to.
    std::string word = e.title.substr(0, e.title.find(' '));
    std::string page = run_tool(
        "pdftotext",
        {"-bbox", "-f", std::to_string(e.page), "-l", std::to_string(e.page), "MANUAL.PDF", "-"},
        dir);
    bool found = false;
    std::stringstream words(page);
    for (std::string w; !found && std::getline(words, w);) {
      std::size_t y_at = w.find("yMin=\""), text = w.find('>');
      if (y_at == std::string::npos || text == std::string::npos) continue;
      double y = std::atof(w.c_str() + y_at + 6);
      std::string shown = w.substr(text + 1, w.find("</word>") - text - 1);
      shown.erase(0, shown.find_first_not_of(' '));
      found = shown.starts_with(word) && y >= e.y - 1 && y <= e.y + 13;
    }
    EXPECT_TRUE(found) << "page " << e.page << " at " << e.y << " does not show " << word;
  }
  EXPECT_EQ(nested, commands);
}

#ifndef _WIN32
// A child with standard output and error to files of the test's own, or
// standard error to a terminal: the slave side of a pseudo-terminal whose
// master the test reads.
struct Child {
  pid_t pid = -1;
  int master = -1;  // -1 without a terminal
};

Child start(const TempDir& dir, const std::vector<std::string>& args, bool terminal) {
  Child child;
  std::string slave_name;
  if (terminal) {
    child.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (child.master < 0 || ::grantpt(child.master) != 0 || ::unlockpt(child.master) != 0) {
      return child;
    }
    slave_name = ::ptsname(child.master);
  }
  std::string out = (dir / "child.out").string(), err = (dir / "child.err").string();
  std::vector<std::string> argv_text = {REF2PDF_EXE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  child.pid = ::fork();
  if (child.pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd = terminal ? ::open(slave_name.c_str(), O_RDWR)
                          : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out_fd < 0 || err_fd < 0) ::_exit(127);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    // The interrupt signals as a shell leaves them to a program it starts.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

// What the terminal was shown until the child closed it, and how the
// child ended.
std::string read_terminal(int master) {
  std::string shown;
  char buf[4096];
  for (;;) {
    struct pollfd p = {master, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    ssize_t got = ::read(master, buf, sizeof buf);
    if (got <= 0) break;  // EIO once the slave side is closed
    shown.append(buf, static_cast<std::size_t>(got));
  }
  return shown;
}

std::string pages_text(int pages) {
  std::string text;
  for (int i = 1; i <= pages; ++i) text += "page " + std::to_string(i) + "\r\n\f";
  return text;
}

// On a terminal, one line rewritten as the pages are done, of how many
// where that is known, and cleared at the end; into a pipe or a file,
// nothing.
TEST(Ref2pdfCommandLine, TheProgressLineOnATerminal) {
  TempDir dir;
  write_file(dir / "LONG.TXT", pages_text(300));
  // With --header the count of all pages is known before the first.
  Child child = start(dir, {"--header", "LONG.TXT"}, true);
  if (child.master < 0) GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
  ASSERT_GT(child.pid, 0);
  std::string shown = read_terminal(child.master);
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
  ::close(child.master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
  EXPECT_EQ(read_file(dir / "child.out"), "writing LONG.PDF...\n");
  EXPECT_TRUE(shown.starts_with("\rpage ")) << testing_support::escape_bytes(shown);
  const std::string last = "\rpage 300 of 300\r" + std::string(15, ' ') + "\r";
  EXPECT_TRUE(shown.ends_with(last)) << testing_support::escape_bytes(shown);
  EXPECT_EQ(shown.find('\n'), std::string::npos) << "one line";

  RunResult r = ref2pdf(dir, {"--header", "LONG.TXT"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "nothing into a pipe";
  child = start(dir, {"LONG.TXT"}, false);
  ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
  EXPECT_EQ(read_file(dir / "child.err"), "") << "nothing into a file";
}

// Stopped by SIGTERM while it writes, ref2pdf removes its temporary file and
// ends by the signal; the old PDF stays as it was (or, stopped during the
// rename, the new one is whole in its place).
TEST(Ref2pdfCommandLine, AnInterruptLeavesNoTemporaryFile) {
  TempDir dir;
  write_file(dir / "BIG.TXT", pages_text(30000));
  write_file(dir / "BIG.PDF", "an older PDF");
  Child child = start(dir, {"BIG.TXT"}, false);
  ASSERT_GT(child.pid, 0);
  auto temporary = [&] {
    for (const std::string& name : list_dir(dir.path())) {
      if (name.starts_with("BIG.PDF.") && name.ends_with(".tmp")) return true;
    }
    return false;
  };
  int status = 0;
  bool seen = false, ended = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !seen && !ended && std::chrono::steady_clock::now() < until;) {
    seen = temporary();
    ended = !seen && ::waitpid(child.pid, &status, WNOHANG) == child.pid;
    if (!seen && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(seen) << "the run ended before its temporary file was seen";
  ASSERT_EQ(::kill(child.pid, SIGTERM), 0);
  ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(temporary()) << "the temporary file is left";
  std::optional<std::string> pdf = read_file(dir / "BIG.PDF");
  EXPECT_TRUE(pdf == "an older PDF" || is_pdf(pdf));
  EXPECT_EQ(read_file(dir / "child.err"), "");
}
#endif

}  // namespace
