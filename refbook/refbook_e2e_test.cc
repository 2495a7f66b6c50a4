// The real refbook program, run as a user runs it in a directory of the
// editor's files: console texts, exit status and every byte of MANUAL.REF.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::bytes_equal;
using testing_support::list_dir;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

const std::string margin(10, ' ');
const std::string header = "TAVRO(tm) Text Editing System             Reference Manual";
const std::string prompt =
    "\nEnter page length (usually 60 for laser printers, 66 for others)\npage length: ";
const std::string scale = "\ncreating MANUAL.REF\n" + std::string(55, '\xFA') + "\xFE\n";
const std::string closing =
    "\xFE\n\nYou may now print MANUAL.REF to create a User Reference Manual.\n";
const std::string disk_full = "\nerror writing to 'MANUAL.REF', disk full?\n";
const std::string no_key_file = "\nerror opening 'DEFAULT.KEY' for read\n";  // on standard output
const std::string default_keys = "using default key bindings\n";

RunResult run(const TempDir& dir, const std::string& answer,
              const std::vector<std::string>& args = {},
              std::optional<std::uint64_t> file_size_limit = std::nullopt) {
  return testing_support::run_program(REFBOOK_EXE, args, dir.path(),
                                      {.stdin_data = answer, .file_size_limit = file_size_limit});
}

void copy_sample(const TempDir& dir) {
  for (const auto& e : fs::directory_iterator(SAMPLE_DIR)) {
    fs::copy_file(e.path(), dir / e.path().filename().string());
  }
}

std::string manual_of(const TempDir& dir) {
  std::optional<std::string> m = read_file(dir / "MANUAL.REF");
  EXPECT_TRUE(m) << "no MANUAL.REF";
  return m.value_or("");
}

// The text of a file as DOS programs read it: lines without CR, up to a
// Ctrl-Z.
std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    if (c == '\x1A') break;
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// A page of the manual, as the lines between two form feeds. Every line of
// a DOS text file ends in CR LF; a page ends with the newline of its last
// line, right before its form feed.
std::vector<std::string> page_lines(const std::string& page) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t nl; (nl = page.find("\r\n", from)) != std::string::npos; from = nl + 2) {
    lines.push_back(page.substr(from, nl - from));
  }
  EXPECT_EQ(from, page.size()) << "a page ends with a newline";
  return lines;
}

std::vector<std::vector<std::string>> pages_of(const std::string& manual) {
  std::vector<std::vector<std::string>> pages;
  std::size_t from = 0;
  for (std::size_t ff; (ff = manual.find('\f', from)) != std::string::npos; from = ff + 1) {
    pages.push_back(page_lines(manual.substr(from, ff - from)));
  }
  EXPECT_EQ(from, manual.size()) << "the manual ends with a form feed";
  // No LF without its CR, no CR without its LF.
  for (std::size_t i = 0; i < manual.size(); ++i) {
    if (manual[i] == '\n') {
      EXPECT_TRUE(i > 0 && manual[i - 1] == '\r') << i;
    } else if (manual[i] == '\r') {
      EXPECT_TRUE(i + 1 < manual.size() && manual[i + 1] == '\n') << i;
    }
  }
  return pages;
}

std::string footer(int number) {
  std::string n = std::to_string(number);
  return margin + "TAVRO User Reference Manual" + std::string(24, ' ') + "Page " +
         (n.size() < 2 ? " " : "") + n;
}

bool is_help_page_footer(const std::string& line, int number) { return line == footer(number); }

struct Layout {
  int help_pages = 0;
  int marked_pages = 0;  // help pages with a running header
};

// Checks a manual of the bundled sample, page by page, against the layout
// a page length gives it, and the help text against ONLINE.HLP.
void check_sample_manual(const std::string& manual, int page_length, Layout* layout) {
  auto pages = pages_of(manual);
  std::size_t p = 0;

  // The title page: 44 lines whatever the page length.
  EXPECT_EQ(pages.at(p).size(), 44u);
  EXPECT_EQ(pages[p][15], margin + "TAVRO(tm) Text Editing System");
  EXPECT_EQ(pages[p][43], margin + std::string(58, '_'));
  ++p;

  // The side documents, in pages of four empty lines and page_length - 8
  // lines of the document.
  const std::size_t body = static_cast<std::size_t>(page_length - 8);
  struct Doc {
    const char* file;
    bool indent;
  } docs[] = {{"LICENSE.DOC", true},
              {"OMBUDSMN.ASP", true},
              {"REGISTER.ME", false},
              {"INVOICE.DOC", false}};
  for (const Doc& doc : docs) {
    SCOPED_TRACE(doc.file);
    std::vector<std::string> want = lines_of(*read_file(fs::path(SAMPLE_DIR) / doc.file));
    for (std::size_t at = 0;; at += body) {
      const auto& page = pages.at(p++);
      std::size_t n = std::min(body, want.size() - at);
      if (n == 0) {
        EXPECT_TRUE(page.empty());  // a document that filled its last page exactly
        break;
      }
      ASSERT_EQ(page.size(), 4 + n);
      for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(page[i], "");
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(page[4 + i], (doc.indent ? margin : "") + want[at + i]);
        EXPECT_LE(page[4 + i].size(), 68u);
      }
      if (n < body) break;
    }
  }

  // The table of contents: 56 lines.
  EXPECT_EQ(pages.at(p).size(), 56u);
  EXPECT_EQ(pages[p][2], margin + std::string(22, ' ') + "Table of Contents");
  ++p;

  // The help pages: page_length - 1 lines each, the footer last.
  std::vector<std::string> printed;
  int number = 0;
  for (; p < pages.size(); ++p) {
    const auto& page = pages[p];
    ++number;
    SCOPED_TRACE("help page " + std::to_string(number));
    ASSERT_EQ(page.size(), static_cast<std::size_t>(page_length - 1));
    EXPECT_TRUE(is_help_page_footer(page.back(), number)) << page.back();
    EXPECT_EQ(page.back().size(), 68u);
    EXPECT_EQ(page[page.size() - 2], "");
    EXPECT_EQ(page[page.size() - 3], "");
    bool has_header = page[1] == margin + header;
    EXPECT_EQ(page[0], "");
    if (has_header) {
      ++layout->marked_pages;
      EXPECT_EQ(page[2], "");
      EXPECT_EQ(page[3], "");
    } else {
      EXPECT_EQ(p, pages.size() - 1) << "only the very last page can lack its header";
    }
    std::size_t end = page.size() - 3;
    bool filling = false;
    for (std::size_t i = has_header ? 4 : 0; i < end; ++i) {
      // Text lines carry the margin; the lines that fill a page are empty.
      if (page[i].empty()) {
        filling = true;
        continue;
      }
      EXPECT_FALSE(filling) << "text after the filling lines, line " << i;
      ASSERT_EQ(page[i].substr(0, 10), margin) << i;
      EXPECT_LE(page[i].size(), 68u) << page[i];
      printed.push_back(page[i].substr(10));
    }
    if (!filling) {
      EXPECT_EQ(end - 4, body) << "a page without filling is a full page";
    }
  }
  layout->help_pages = number;

  // Every text line of ONLINE.HLP, in order; the second line of a command
  // topic with a run of four spaces ends in its keys at column 58.
  std::vector<std::string> source = lines_of(*read_file(fs::path(SAMPLE_DIR) / "ONLINE.HLP"));
  std::size_t i = 0;
  int topic_line = 0;
  bool command = false;
  int annotated = 0;
  for (const std::string& line : source) {
    if (line.starts_with("!")) {
      topic_line = 0;
      command = line.find(',') != std::string::npos;
      continue;
    }
    ++topic_line;
    if (line.starts_with("|")) continue;
    EXPECT_LT(i, printed.size());
    if (i >= printed.size()) break;
    const std::string& got = printed[i++];
    std::size_t run = line.find("    ");
    if (command && topic_line == 2 && run != std::string::npos) {
      EXPECT_EQ(got.substr(0, run), line.substr(0, run));
      EXPECT_EQ(got.size(), 58u) << got;
      EXPECT_TRUE(got.ends_with(">")) << got;
      ++annotated;
    } else {
      EXPECT_EQ(got, line);
    }
  }
  EXPECT_EQ(i, printed.size());
  EXPECT_GT(annotated, 50);
}

TEST(Refbook, BuildsTheSampleManualForEachPageLength) {
  struct Case {
    const char* answer;
    int page_length;
  } cases[] = {
      {"60\n", 60}, {"20\n", 20}, {"66\n", 66}, {"  +66 words\n", 66}, {"60\r\n", 60}, {"60", 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing_support::escape_bytes(c.answer));
    TempDir dir;
    copy_sample(dir);
    RunResult r = run(dir, c.answer);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    Layout layout;
    check_sample_manual(manual_of(dir), c.page_length, &layout);
    EXPECT_EQ(r.err,
              prompt + scale + std::string(std::min(layout.marked_pages, 55), '\xFA') + closing);
    EXPECT_GT(layout.help_pages, 5);
  }
}

// The current directory's name, in any script, changes nothing.
TEST(Refbook, RunsInADirectoryOfAnyName) {
  TempDir plain;
  copy_sample(plain);
  RunResult want = run(plain, "60\n");
  ASSERT_EQ(want.exit_status, 0);
  TempDir dir;
  const fs::path place =
      dir.path() / testing_support::utf8_path(
                       "caf\xC3\xA9 \xE2\x82\xAC \xD0\x81\xD0\xB6 \xE7\x9B\xAE\xE5\xBD\x95 "
                       "\xF0\x9F\x90\x98");
  fs::create_directory(place);
  for (const auto& e : fs::directory_iterator(SAMPLE_DIR)) {
    fs::copy_file(e.path(), place / e.path().filename());
  }
  testing_support::RunOptions options;
  options.stdin_data = "60\n";
  RunResult r = testing_support::run_program(REFBOOK_EXE, {}, place, options);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, want.out);
  EXPECT_TRUE(bytes_equal(want.err, r.err));
  std::optional<std::string> manual = read_file(place / "MANUAL.REF");
  ASSERT_TRUE(manual);
  EXPECT_TRUE(bytes_equal(manual_of(plain), *manual));
}

TEST(Refbook, AnArgumentGetsTheUsageText) {
  TempDir dir;
  copy_sample(dir);
  auto before = list_dir(dir.path());
  RunResult r = run(dir, "60\n", {"MANUAL.REF"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Usage: refbook\n"
            "  Creates a formatted, printable User Reference Manual from\n"
            "  the online help text file ONLINE.HLP.  Output is to a file\n"
            "  in the current directory named MANUAL.REF.\n");
  EXPECT_EQ(list_dir(dir.path()), before);
}

const std::string usage =
    "Usage: refbook\n"
    "  Creates a formatted, printable User Reference Manual from\n"
    "  the online help text file ONLINE.HLP.  Output is to a file\n"
    "  in the current directory named MANUAL.REF.\n";

// Help: the usage text, then the options.
const std::string help_text =
    usage +
    "Options:\n"
    "  --pdf               also make MANUAL.PDF, page for page\n"
    "  --paper NAME        its paper: a4, letter, legal or another of\n"
    "                      libpaper's names (default: the system's paper)\n"
    "  --help              this text\n"
    "  --version           the program's version\n";

// Only a word standing alone, as typed, asks for help or the version: on
// standard output, with status 0, and nothing touched.
TEST(Refbook, HelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"--help"}, 0, help_text, ""},
      {{"-h"}, 0, help_text, ""},
      {{"/?"}, 0, help_text, ""},
      {{"--version"}, 0, "refbook (TAVRO tools) " TAVRO_VERSION "\n", ""},
      {{"--HELP"}, 1, "", usage},
      {{"-H"}, 1, "", usage},
      {{"--Version"}, 1, "", usage},
      {{"--help", "-h"}, 1, "", usage},
      {{"--version", "x"}, 1, "", usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    copy_sample(dir);
    auto before = list_dir(dir.path());
    RunResult r = run(dir, "60\n", c.args);
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(list_dir(dir.path()), before);
  }
}

// Every end of a run by its status: 0 only for a complete manual (or the
// help and version asked for), 255 when MANUAL.REF cannot be closed in
// full, 1 for every other end.
TEST(Refbook, TheExitStatusTellsTheOutcome) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string answer;
    void (*setup)(const TempDir&);
    int status;
  } cases[] = {
      {"complete", {}, "60\n", nullptr, 0},
      {"help", {"--help"}, "60\n", nullptr, 0},
      {"version", {"--version"}, "60\n", nullptr, 0},
      {"usage", {"x"}, "60\n", nullptr, 1},
      {"no ONLINE.HLP", {}, "60\n", [](const TempDir& d) { fs::remove(d / "ONLINE.HLP"); }, 1},
      {"MANUAL.REF cannot be opened",
       {},
       "60\n",
       [](const TempDir& d) { fs::create_directory(d / "MANUAL.REF"); },
       1},
      {"page length 19", {}, "19\n", nullptr, 1},
      {"page length 40000", {}, "40000\n", nullptr, 1},
      {"no answer", {}, "", nullptr, 1},
      {"without DEFAULT.KEY",
       {},
       "60\n",
       [](const TempDir& d) { fs::remove(d / "DEFAULT.KEY"); },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    copy_sample(dir);
    if (c.setup) c.setup(dir);
    EXPECT_EQ(run(dir, c.answer, c.args).exit_status, c.status);
  }
  {
    // The write of a help line fails, and so does the final close. A full
    // device of the test's own, written in place and never replaced.
    TempDir dir;
    copy_sample(dir);
    if (testing_support::make_device(dir / "full", 1, 7)) {
      fs::create_symlink("full", dir / "MANUAL.REF");
      EXPECT_EQ(run(dir, "60\n").exit_status, 255);
      // Aborted, but the close cannot fail: nothing was written.
      EXPECT_EQ(run(dir, "19\n").exit_status, 1);
      EXPECT_TRUE(fs::is_character_file(dir / "full"));
    }
  }
}

// Started without its console, or with one that nobody reads, refbook
// still builds the whole manual, and the console's text goes nowhere near
// it: MANUAL.REF is byte for byte that of a normal run.
TEST(Refbook, AConsoleThatIsGoneNeverStopsTheJob) {
  if (!testing_support::console_faults_supported()) GTEST_SKIP() << "no closed console here";
  TempDir ref;
  copy_sample(ref);
  ASSERT_EQ(run(ref, "60\n").exit_status, 0);
  const std::string manual = manual_of(ref);
  testing_support::RunOptions gone[4];
  gone[0].close_stdout = gone[0].close_stderr = true;  // refbook >&- 2>&-
  gone[1].close_stderr = true;
  gone[2].stderr_reader_gone = true;
  gone[3].stdout_reader_gone = gone[3].stderr_reader_gone = true;
  for (testing_support::RunOptions& o : gone) {
    TempDir dir;
    copy_sample(dir);
    auto before = list_dir(dir.path());
    o.stdin_data = "60\n";
    RunResult r = testing_support::run_program(REFBOOK_EXE, {}, dir.path(), o);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(bytes_equal(manual, manual_of(dir)));
    EXPECT_EQ(list_dir(dir.path()).size(), before.size() + 1);
  }
  {
    // Without a standard input there is no answer: the run aborts.
    TempDir dir;
    copy_sample(dir);
    testing_support::RunOptions o;
    o.close_stdin = o.close_stdout = o.close_stderr = true;
    RunResult r = testing_support::run_program(REFBOOK_EXE, {}, dir.path(), o);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_FALSE(read_file(dir / "MANUAL.REF"));
  }
  {
    // Console lost and no help text: the status still tells.
    TempDir dir;
    testing_support::RunOptions o;
    o.stdout_reader_gone = o.stderr_reader_gone = true;
    RunResult r = testing_support::run_program(REFBOOK_EXE, {}, dir.path(), o);
    EXPECT_EQ(r.exit_status, 1);
  }
}

// Without a standard input the question of the page length has no answer,
// even when a file opened later would give one: no file takes the place of
// the standard input, whatever its first line.
TEST(Refbook, NoFileBecomesTheStandardInput) {
  if (!testing_support::console_faults_supported()) GTEST_SKIP() << "no closed console here";
  TempDir dir;
  copy_sample(dir);
  const std::string help = *read_file(dir / "ONLINE.HLP");
  write_file(dir / "ONLINE.HLP", "60 lines a page\r\n" + help);
  testing_support::RunOptions o;
  o.close_stdin = true;
  RunResult r = testing_support::run_program(REFBOOK_EXE, {}, dir.path(), o);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_FALSE(read_file(dir / "MANUAL.REF"));
}

TEST(Refbook, FilesThatCannotBeOpenedEndTheRun) {
  {
    TempDir dir;
    write_file(dir / "MANUAL.REF", "an older manual");
    RunResult r = run(dir, "60\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, no_key_file);
    EXPECT_EQ(r.err, default_keys + "could not open 'ONLINE.HLP' for read\n");
    EXPECT_EQ(*read_file(dir / "MANUAL.REF"), "an older manual");
  }
  {
    TempDir dir;
    copy_sample(dir);
    fs::create_directory(dir / "MANUAL.REF");
    RunResult r = run(dir, "60\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "could not open 'MANUAL.REF' for write\n");
    EXPECT_TRUE(fs::is_directory(dir / "MANUAL.REF"));
  }
}

TEST(Refbook, AShortLongOrMissingPageLengthAbortsAndKeepsTheOldManual) {
  // 65596 is not taken for the 60 of its low 16 bits.
  for (const char* answer : {"19\n", "\n", "", "-60\n", "sixty\n", "0\n", "65555\n", "  - 66\n",
                             "32768\n", "65596\n", "-65476\n", "99999999999999999999\n"}) {
    SCOPED_TRACE(testing_support::escape_bytes(answer));
    TempDir dir;
    copy_sample(dir);
    write_file(dir / "MANUAL.REF", "an older manual");
    auto before = list_dir(dir.path());
    RunResult r = run(dir, answer);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, prompt + "\noperation aborted\n");
    EXPECT_EQ(read_file(dir / "MANUAL.REF"), "an older manual");
    EXPECT_EQ(list_dir(dir.path()), before) << "no temporary file is left";
  }
}

TEST(Refbook, AFullDiskIsReported) {
  TempDir dir;
  if (!testing_support::make_device(dir / "full", 1, 7)) GTEST_SKIP() << "no device nodes here";
  copy_sample(dir);
  fs::create_symlink("full", dir / "MANUAL.REF");
  RunResult r = run(dir, "60\n");
  EXPECT_EQ(r.exit_status, 255);
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(r.err.starts_with(prompt + scale)) << r.err;
  ASSERT_TRUE(r.err.ends_with(disk_full)) << r.err;
  std::string marks = r.err.substr(prompt.size() + scale.size());
  marks.resize(marks.size() - disk_full.size());
  EXPECT_FALSE(marks.empty());
  EXPECT_EQ(marks, std::string(marks.size(), '\xFA'));
  EXPECT_TRUE(fs::is_symlink(dir / "MANUAL.REF"));
  EXPECT_TRUE(fs::is_character_file(dir / "full"));
}

TEST(Refbook, ADiskThatFillsUpKeepsTheOldManual) {
  if (!testing_support::file_size_limit_supported()) GTEST_SKIP() << "no file-size limit here";
  TempDir dir;
  std::string help;
  for (int i = 0; i < 20000; ++i) help += "line " + std::to_string(i) + " of the help text\n";
  write_file(dir / "ONLINE.HLP", help);
  RunResult full = run(dir, "60\n");
  ASSERT_EQ(full.exit_status, 0);
  std::string complete = manual_of(dir);
  ASSERT_GT(complete.size(), 600000u);

  write_file(dir / "MANUAL.REF", "an older manual");
  RunResult r = run(dir, "60\n", {}, 300000);
  EXPECT_EQ(r.exit_status, 255);
  EXPECT_EQ(r.out, no_key_file);
  EXPECT_TRUE(r.err.starts_with(default_keys + prompt + scale + std::string(55, '\xFA')));
  EXPECT_TRUE(r.err.ends_with("\xFA" + disk_full)) << r.err;
  EXPECT_EQ(manual_of(dir), "an older manual");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"MANUAL.REF", "ONLINE.HLP"}));
}

TEST(Refbook, ALongHelpTextShows55Marks) {
  TempDir dir;
  std::string help;
  for (int page = 1; page <= 70; ++page) help += "page " + std::to_string(page) + "\n|\n";
  write_file(dir / "ONLINE.HLP", help);
  RunResult r = run(dir, "20\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, default_keys + prompt + scale + std::string(55, '\xFA') + closing);
  auto pages = pages_of(manual_of(dir));
  // Title, contents, 70 pages and the page without header that the end of
  // the text adds after a page break.
  ASSERT_EQ(pages.size(), 2u + 70 + 1);
  EXPECT_EQ(pages[71].back(), footer(70));
  std::vector<std::string> blank(16 + 2, "");
  blank.push_back(footer(71));
  EXPECT_EQ(pages[72], blank);
}

TEST(Refbook, AnEmptyHelpTextGivesOnePageWithoutHeader) {
  TempDir dir;
  write_file(dir / "ONLINE.HLP", "");
  RunResult r = run(dir, "20\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, no_key_file);
  EXPECT_EQ(r.err, default_keys + prompt + scale + closing);
  auto pages = pages_of(manual_of(dir));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].size(), 44u);
  EXPECT_EQ(pages[1].size(), 56u);
  std::vector<std::string> want(16 + 2, "");
  want.push_back(footer(1));
  EXPECT_EQ(pages[2], want);
}

TEST(Refbook, NamesAreFoundWhateverTheirLetterCase) {
  TempDir dir;
  write_file(dir / "online.hlp", std::string("!Up,257\n\nUp    \nwith a \0 inside\n", 31));
  write_file(dir / "default.key", std::string("\x02\x00\x3B\x01\x00\x00\xFF\xFF", 8));
  write_file(dir / "License.Doc", "license\n");
  write_file(dir / "manual.ref", "an older manual");
  RunResult r = run(dir, "20\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{"License.Doc", "default.key", "manual.ref", "online.hlp"}));
  auto pages = pages_of(*read_file(dir / "manual.ref"));
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[1].back(), margin + "license");
  EXPECT_EQ(pages[3][5], margin + "Up" + std::string(52, ' ') + "<F1>");
  EXPECT_EQ(pages[3][6], margin + std::string("with a \0 inside", 15));
}

TEST(Refbook, AShortKeyFileIsReportedSlotBySlot) {
  TempDir dir;
  copy_sample(dir);
  std::string key = *read_file(dir / "DEFAULT.KEY");
  write_file(dir / "DEFAULT.KEY", key.substr(0, 2 + 10 * 6));
  RunResult r = run(dir, "60\n");
  EXPECT_EQ(r.exit_status, 0);
  std::string message = "\nerror during keyboard assignment\n";
  std::string want;
  for (int i = 0; i < 486; ++i) want += message;
  EXPECT_EQ(r.out, want);
  std::string manual = manual_of(dir);
  // The first ten commands keep their keys; the rest are shown as <menu>.
  EXPECT_NE(manual.find("<Up><Ctrl E>"), std::string::npos);
  EXPECT_NE(manual.find("<Del><Ctrl G>"), std::string::npos);
  EXPECT_EQ(manual.find("<F2>"), std::string::npos);
  EXPECT_NE(manual.find("Write File" + std::string(42, ' ') + "<menu>"), std::string::npos);
}

}  // namespace
