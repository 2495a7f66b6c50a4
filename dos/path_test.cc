#include "dos/path.h"

#include <gtest/gtest.h>

namespace dos {
namespace {

TEST(SplitPath, DividesAsDosDoes) {
  struct Case {
    const char* in;
    const char *drive, *dir, *name, *ext;
  } cases[] = {
      {"MAMMOTH.DAT", "", "", "MAMMOTH", ".DAT"},
      {"C:\\DOCS\\MAMMOTH.DAT", "C:", "\\DOCS\\", "MAMMOTH", ".DAT"},
      {"  a/b/c.txt", "", "a/b/", "c", ".txt"},
      {"MAMMOTH", "", "", "MAMMOTH", ""},
      {"VERYLONGNAME.TXT", "", "", "VERYLONG", ".TXT"},
      {"x.html5", "", "", "x", ".htm"},
      {"archive.tar.gz", "", "", "archive.", ".gz"},
      {"dir.d/file", "", "dir.d/", "file", ""},
      {"..", "", "..", "", ""},
      {"a\\.", "", "a\\.", "", ""},
      {"C:", "C:", "", "", ""},
      {"C:x.y", "C:", "", "x", ".y"},
      {".profile", "", "", "", ".pro"},
      {"", "", "", "", ""},
      // A cut inside a UTF-8 character falls before it; bytes that are not
      // UTF-8 are cut where they stand.
      {"na\xC3\xAFvet\xC3\xA9.txt", "", "", "na\xC3\xAFvet", ".txt"},
      {"na\xC3\xAFvet\xC3\xA9.\xC3\xA9\xC3\xA9", "", "", "na\xC3\xAFvet", ".\xC3\xA9"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "", "", "\xE6\x97\xA5\xE6\x9C\xAC", ".txt"},
      {"abcdefg\xF0\x9F\x98\x80.x", "", "", "abcdefg", ".x"},
      {"abcdef\xC3\xA9.x", "", "", "abcdef\xC3\xA9", ".x"},
      {"naivet\xE9s.txt", "", "", "naivet\xE9s", ".txt"},
      {"na\xC3\xAFvet\xC3\xA9\xFF.txt", "", "", "na\xC3\xAFvet\xC3", ".txt"},
      {"abcdefg\xED\xA0\x80.x", "", "", "abcdefg\xED", ".x"},
  };
  for (const auto& c : cases) {
    PathParts p = split_path(c.in);
    EXPECT_EQ(p.drive, c.drive) << c.in;
    EXPECT_EQ(p.dir, c.dir) << c.in;
    EXPECT_EQ(p.name, c.name) << c.in;
    EXPECT_EQ(p.ext, c.ext) << c.in;
  }
}

TEST(SplitPath, LongDirectoriesAreKeptWhole) {
  std::string dir(300, 'd');
  PathParts p = split_path(dir + "/" + "NAME.EXT");
  EXPECT_EQ(p.dir, dir + "/");
  EXPECT_EQ(p.name, "NAME");
}

TEST(EqualIgnoringCase, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(equal_ignoring_case("Split", "SPLIT"));
  EXPECT_FALSE(equal_ignoring_case("splits", "split"));
  EXPECT_FALSE(equal_ignoring_case("\xE9", "\xC9"));
  EXPECT_FALSE(equal_ignoring_case("[", "{"));
}

}  // namespace
}  // namespace dos
