// refbook in hostile places: a working directory whose path holds blanks,
// bytes above 127, a leading dash and hundreds of characters; its files
// behind symbolic links; directories where its files belong; every file it
// reads empty; and the largest inputs its formats allow. Each run gives the
// program's own messages and loses nothing.
#include <gtest/gtest.h>

#include "testing/fault_sweep.h"
#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string kPrompt =
    "\nEnter page length (usually 60 for laser printers, 66 for others)\npage length: ";
const std::string kScale = "\ncreating MANUAL.REF\n" + std::string(55, '\xFA') + "\xFE\n";
const std::string kDone =
    "\xFE\n\nYou may now print MANUAL.REF to create a User Reference Manual.\n";
const std::string kNoKeyFile = "\nerror opening 'DEFAULT.KEY' for read\n";
const std::string kDefaultKeys = "using default key bindings\n";
const std::string kMargin(10, ' ');

const std::string kSampleFiles[] = {"ONLINE.HLP",   "DEFAULT.KEY", "LICENSE.DOC",
                                    "OMBUDSMN.ASP", "REGISTER.ME", "INVOICE.DOC"};

RunResult refbook(const fs::path& dir, const std::string& answer = "60\n") {
  return run_program(REFBOOK_EXE, {}, dir, {.stdin_data = answer, .file_size_limit = std::nullopt});
}

void copy_sample(const fs::path& dir) {
  for (const std::string& f : kSampleFiles) fs::copy_file(fs::path(SAMPLE_DIR) / f, dir / f);
}

// The manual that the sample gives in a plain directory.
const std::string& sample_manual() {
  static const std::string manual = [] {
    TempDir dir;
    copy_sample(dir.path());
    RunResult r = refbook(dir.path());
    EXPECT_EQ(r.exit_status, 0);
    return read_file(dir / "MANUAL.REF").value_or("");
  }();
  return manual;
}

TEST(RefbookHostilePlaces, AWorkingDirectoryWithAnAwkwardPath) {
  const std::string awkward[] = {
      "with blanks in it",
      "caf\xC3\xA9 \xE9t\xE9 \xFF",
      "-starts with a dash",
      std::string(200, 'a') + "/" + std::string(120, 'b'),
  };
  for (const std::string& sub : awkward) {
    SCOPED_TRACE(sub);
    TempDir dir;
    fs::create_directories(dir / sub);
    copy_sample(dir / sub);
    RunResult r = refbook(dir / sub);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(ends_with(r.err, kDone)) << r.err;
    EXPECT_TRUE(bytes_equal(sample_manual(), read_file(dir / sub / "MANUAL.REF").value_or("")));
  }
}

TEST(RefbookHostilePlaces, FilesBehindSymbolicLinks) {
  TempDir dir;
  fs::create_directory(dir / "elsewhere");
  fs::create_directory(dir / "work");
  for (const std::string& f : kSampleFiles) {
    fs::copy_file(fs::path(SAMPLE_DIR) / f, dir / "elsewhere" / f);
    fs::create_symlink("../elsewhere/" + f, dir / "work" / f);
  }
  // MANUAL.REF too: the manual is written to the file the link names.
  write_file(dir / "elsewhere" / "OLD.REF", "an older manual");
  fs::create_symlink("../elsewhere/OLD.REF", dir / "work" / "MANUAL.REF");
  Tree inputs = snapshot(dir / "elsewhere");
  RunResult r = refbook(dir / "work");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(ends_with(r.err, kDone)) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "work" / "MANUAL.REF"));
  EXPECT_TRUE(bytes_equal(sample_manual(), *read_file(dir / "elsewhere" / "OLD.REF")));
  inputs.erase("OLD.REF");
  Tree after = snapshot(dir / "elsewhere");
  after.erase("OLD.REF");
  EXPECT_TRUE(same_tree(inputs, after));

  // A link to nothing is a file that cannot be opened.
  TempDir dangling;
  fs::create_symlink("nowhere/ONLINE.HLP", dangling / "ONLINE.HLP");
  r = refbook(dangling.path());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, kNoKeyFile);
  EXPECT_EQ(r.err, kDefaultKeys + "could not open 'ONLINE.HLP' for read\n");
  EXPECT_EQ(list_dir(dangling.path()), (std::vector<std::string>{"ONLINE.HLP"}));
}

// MANUAL.REF that is, through a link, one of the files the run reads
// would be emptied before that file is read, or over it once read: the run
// refuses it as a manual that cannot be opened, and loses nothing.
TEST(RefbookHostilePlaces, AManualThatIsLinkedToAnInput) {
  for (const char* input : {"ONLINE.HLP", "DEFAULT.KEY", "LICENSE.DOC", "./INVOICE.DOC"}) {
    SCOPED_TRACE(input);
    TempDir dir;
    copy_sample(dir.path());
    fs::create_symlink(input, dir / "MANUAL.REF");
    Tree before = snapshot(dir.path());
    RunResult r = refbook(dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "could not open 'MANUAL.REF' for write\n");
    EXPECT_TRUE(same_tree(before, snapshot(dir.path())));
  }
  // A hard link is the same file under another name.
  {
    TempDir dir;
    copy_sample(dir.path());
    fs::create_hard_link(dir / "ONLINE.HLP", dir / "MANUAL.REF");
    Tree before = snapshot(dir.path());
    RunResult r = refbook(dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "could not open 'MANUAL.REF' for write\n");
    EXPECT_TRUE(same_tree(before, snapshot(dir.path())));
  }
  // A link to a side document that is not there harms nothing.
  TempDir dir;
  copy_sample(dir.path());
  fs::remove(dir / "REGISTER.ME");
  fs::create_symlink("register.me", dir / "MANUAL.REF");
  RunResult r = refbook(dir.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(ends_with(r.err, kDone)) << r.err;
}

TEST(RefbookHostilePlaces, DirectoriesWhereFilesBelong) {
  struct Case {
    std::string file;  // made a directory in the sample
    int status;
    std::string out, err;
  } cases[] = {
      {"ONLINE.HLP", 1, "", "could not open 'ONLINE.HLP' for read\n"},
      {"MANUAL.REF", 1, "", "could not open 'MANUAL.REF' for write\n"},
      // These two are read as if they were missing.
      {"DEFAULT.KEY", 0, kNoKeyFile, ""},
      {"LICENSE.DOC", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    copy_sample(dir.path());
    fs::remove(dir / c.file);
    fs::create_directory(dir / c.file);
    Tree before = snapshot(dir.path());
    RunResult r = refbook(dir.path());
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(r.out, c.out);
    Tree after = snapshot(dir.path());
    if (c.status == 1) {
      EXPECT_EQ(r.err, c.err);
      EXPECT_TRUE(same_tree(before, after));
      continue;
    }
    EXPECT_TRUE(ends_with(r.err, kDone)) << r.err;
    ASSERT_TRUE(after.count("MANUAL.REF"));
    const std::string manual = after.at("MANUAL.REF").data;
    after.erase("MANUAL.REF");
    EXPECT_TRUE(same_tree(before, after));

    TempDir missing;
    copy_sample(missing.path());
    fs::remove(missing / c.file);
    RunResult m = refbook(missing.path());
    EXPECT_EQ(m.exit_status, 0);
    EXPECT_EQ(r.err, m.err);
    EXPECT_TRUE(bytes_equal(*read_file(missing / "MANUAL.REF"), manual));
    EXPECT_NE(manual, sample_manual());
  }
}

TEST(RefbookHostilePlaces, EveryFileItReadsEmpty) {
  TempDir dir;
  for (const std::string& f : kSampleFiles) write_file(dir / f, "");
  RunResult r = refbook(dir.path(), "20\n");
  EXPECT_EQ(r.exit_status, 0);
  // An empty key file has no version to accept.
  EXPECT_EQ(
      r.out,
      "\nuse KEYSETUP.EXE to convert old keyboard files\n(KEYSETUP.EXE is not part of these tools: "
      "tavro-mkkey SOURCE DEFAULT.KEY builds a key file from a text of the bindings)\n");
  EXPECT_EQ(r.err, kDefaultKeys + kPrompt + kScale + kDone);
  // The title page, four side documents of nothing but their closing form
  // feed, the contents, and the one headerless page of an empty help text.
  std::string manual = *read_file(dir / "MANUAL.REF");
  std::size_t title_end = manual.find('\f');
  ASSERT_NE(title_end, std::string::npos);
  EXPECT_EQ(manual.substr(title_end, 5), "\f\f\f\f\f");
  EXPECT_EQ(manual.substr(title_end + 5, 4), "\r\n\r\n");
  EXPECT_TRUE(ends_with(manual, "Page  1\r\n\f"));
  for (const std::string& f : kSampleFiles) EXPECT_EQ(*read_file(dir / f), "") << f;

  // No answer at all: the run aborts and makes no manual.
  TempDir silent;
  copy_sample(silent.path());
  r = refbook(silent.path(), "");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, kPrompt + "\noperation aborted\n");
  EXPECT_FALSE(read_file(silent / "MANUAL.REF"));
}

std::string key_word(int w) {
  return {static_cast<char>(w & 0xFF), static_cast<char>((w >> 8) & 0xFF)};
}

TEST(RefbookLargestSizes, AKeyFileOfAllRecordsFollowedByGarbage) {
  // Version 2, 172 records of <Alt Gray Insert>, <Ctrl Z>, <F12>, then
  // bytes that are not records: all 172 are stored, the rest is not read.
  std::string key = key_word(2);
  for (int k = 0; k < 172; ++k) key += key_word(418) + key_word(448) + key_word(390);
  key += std::string("\xFF\xFF\x01\x02 garbage after the table \x00\x00\xFF", 32);
  TempDir dir;
  write_file(dir / "DEFAULT.KEY", key);
  // Topics for the first and the last command, and one past them.
  write_file(dir / "ONLINE.HLP",
             "!First,257\nUp\nfirst    \n!Last,428\nTime\nlast    \n!Past,429\nx\npast    \n");
  RunResult r = refbook(dir.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(ends_with(r.err, kDone)) << r.err;
  std::string manual = *read_file(dir / "MANUAL.REF");
  const std::string keys = "<Alt Gray Insert><Ctrl Z><F12>";
  EXPECT_NE(manual.find(kMargin + "first" + std::string(58 - 5 - keys.size(), ' ') + keys + "\r\n"),
            std::string::npos);
  EXPECT_NE(manual.find(kMargin + "last" + std::string(58 - 4 - keys.size(), ' ') + keys + "\r\n"),
            std::string::npos);
  EXPECT_NE(manual.find(kMargin + "past    \r\n"), std::string::npos);
  EXPECT_EQ(*read_file(dir / "DEFAULT.KEY"), key);
}

TEST(RefbookLargestSizes, TheLongestPageAndALineLongerThanTheStreamBlock) {
  // Page length 32767, the largest a 16-bit count holds, and a help line
  // of 2 MiB that arrives in reads of 126 characters.
  TempDir dir;
  const std::string wide(2u << 20, 'w');
  write_file(dir / "ONLINE.HLP", "!Wide\n" + wide + "\n");
  RunResult r = refbook(dir.path(), "32767\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(ends_with(r.err, kDone)) << r.err.substr(0, 300);
  std::string manual = *read_file(dir / "MANUAL.REF");
  // 2 MiB in pieces of 126, each behind the margin, and a short last one:
  // 16,645 lines, all on the first page.
  std::size_t pieces = 0;
  for (std::size_t at = manual.find(kMargin + std::string(126, 'w')); at != std::string::npos;
       at = manual.find(kMargin + std::string(126, 'w'), at + 136)) {
    ++pieces;
  }
  EXPECT_EQ(pieces, wide.size() / 126);
  EXPECT_TRUE(ends_with(manual, "Page  1\r\n\f"));
}

}  // namespace
