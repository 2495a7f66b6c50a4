#include "dos/path.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/testing.h"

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

// A name is cut at a character only when every byte of it is well-formed
// UTF-8; each row puts one character just past the 8th byte of the name
// (after "abcdefg"), at a bound of well-formed UTF-8 or just past it. A
// valid character goes whole (none of it fits); anything else is cut at the
// byte, its first byte kept.
TEST(SplitPath, Utf8CutsFollowTheExactBoundsOfWellFormedUtf8) {
  struct Case {
    const char* character;
    bool valid;
  } cases[] = {
      {"\xC1\xBF", false},         {"\xC2\x80", true},
      {"\xC2\xB0", true},  // the degree sign
      {"\xDF\xBF", true},          {"\xC3\x7F", false},
      {"\xC3\xC0", false},         {"\xE0\x9F\xBF", false},
      {"\xE0\xA0\x80", true},      {"\xE1\x80\x80", true},
      {"\xEC\xBF\xBF", true},      {"\xED\x9F\xBF", true},
      {"\xED\xA0\x80", false},     {"\xEE\x80\x80", true},
      {"\xEF\xBF\xBF", true},      {"\xE1\x80\x7F", false},
      {"\xE1\x80\xC0", false},     {"\xF0\x8F\xBF\xBF", false},
      {"\xF0\x90\x80\x80", true},  {"\xF3\xBF\xBF\xBF", true},
      {"\xF4\x8F\xBF\xBF", true},  {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false}, {"\xF1\x80\x80\x7F", false},
      {"\xF1\x80\x80\xC0", false}, {"\xF1\x7F\x80\x80", false},
      {"\xF1\x80\x7F\x80", false},
  };
  for (const auto& c : cases) {
    const std::string character = c.character;
    SCOPED_TRACE(testing_support::escape_bytes(character));
    PathParts p = split_path("abcdefg" + character + ".dat");
    const std::string want = c.valid ? "abcdefg" : "abcdefg" + character.substr(0, 1);
    EXPECT_EQ(p.name, want);
    EXPECT_EQ(p.ext, ".dat");
  }
  // A fault in the second byte of a sequence makes the whole name bytes,
  // even where the cut falls inside a good sequence.
  EXPECT_EQ(split_path("\xC9"
                       "Aabcde\xC3\xA9.dat")
                .name,
            "\xC9"
            "Aabcde\xC3");
  EXPECT_EQ(split_path("\xC3\xA9"
                       "Aabcd\xC3\xA9.dat")
                .name,
            "\xC3\xA9"
            "Aabcd");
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
  EXPECT_FALSE(equal_ignoring_case("split", "splits"));
  EXPECT_FALSE(equal_ignoring_case("", "x"));
  EXPECT_TRUE(equal_ignoring_case("", ""));
  EXPECT_FALSE(equal_ignoring_case("\xE9", "\xC9"));
  EXPECT_FALSE(equal_ignoring_case("[", "{"));
}

}  // namespace
}  // namespace dos
