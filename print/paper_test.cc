#include "print/paper.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <paper.h>
#endif

#include <cctype>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "testing/testing.h"

namespace {

constexpr double mm = 72 / 25.4;

std::string with_case(std::string name, bool upper) {
  for (char& c : name) {
    auto b = static_cast<unsigned char>(c);
    c = static_cast<char>(upper ? std::toupper(b) : std::tolower(b));
  }
  return name;
}

// Every name in any letter case, and sizes that are known without the
// table: the ISO sheets in millimetres, the American ones in inches.
TEST(Paper, NamesInAnyCaseAndTheirSizes) {
  const struct {
    const char* name;
    double width, height;
  } sizes[] = {
      {"a4", 210 * mm, 297 * mm},          {"A4", 210 * mm, 297 * mm},
      {"letter", 8.5 * 72, 11 * 72},       {"LETTER", 8.5 * 72, 11 * 72},
      {"Legal", 8.5 * 72, 14 * 72},        {"a5", 148 * mm, 210 * mm},
      {"A3", 297 * mm, 420 * mm},          {"b5", 176 * mm, 250 * mm},
      {"dl", 110 * mm, 220 * mm},          {"COMM10", 4.125 * 72, 9.5 * 72},
      {"tabloid", 11 * 72, 17 * 72},       {"ledger", 17 * 72, 11 * 72},
      {"executive", 7.25 * 72, 10.5 * 72}, {"a10", 26 * mm, 37 * mm},
  };
  for (const auto& s : sizes) {
    std::optional<print::PaperSize> size = print::find_paper(s.name);
    ASSERT_TRUE(size) << s.name;
    EXPECT_NEAR(size->width, s.width, 0.001) << s.name;
    EXPECT_NEAR(size->height, s.height, 0.001) << s.name;
  }
  std::set<std::string> lower;
  for (const print::Paper& paper : print::known_papers()) {
    EXPECT_TRUE(lower.insert(with_case(paper.name, false)).second) << paper.name << " twice";
    for (bool upper : {true, false}) {
      std::optional<print::PaperSize> size = print::find_paper(with_case(paper.name, upper));
      ASSERT_TRUE(size) << paper.name;
      EXPECT_EQ(size->width, paper.size.width) << paper.name;
      EXPECT_EQ(size->height, paper.size.height) << paper.name;
    }
  }
  for (const char* name : {"a", "a44", "a4 ", " a4", "letterx", "lette", "us-letter", "A4\n"}) {
    EXPECT_FALSE(print::find_paper(name)) << name;
  }
}

#ifndef _WIN32
// The table is the one libpaper keeps: the same names, in its order, and
// the same sizes, so that a PDF does not depend on which build made it.
TEST(Paper, TheNamesAndSizesOfLibpaper) {
  paperinit();
  std::size_t count = 0;
  auto papers = print::known_papers();
  for (const struct paper* p = paperfirst(); p; p = papernext(p), ++count) {
    ASSERT_LT(count, papers.size()) << "libpaper knows " << papername(p) << " too";
    EXPECT_STREQ(papers[count].name, papername(p));
    EXPECT_NEAR(papers[count].size.width, paperpswidth(p), 1e-9) << papername(p);
    EXPECT_NEAR(papers[count].size.height, paperpsheight(p), 1e-9) << papername(p);
  }
  paperdone();
  EXPECT_EQ(count, papers.size());
}

// A variable of this process set for the length of a scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      testing_support::set_env(name_, *value);
    } else {
      testing_support::unset_env(name_);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      testing_support::set_env(name_, *old_);
    } else {
      testing_support::unset_env(name_);
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The default paper is the system's, as libpaper finds it: PAPERSIZE, else
// the file PAPERCONF names.
TEST(Paper, TheDefaultIsTheSystemsPaper) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "papersize", "legal\n");
  ScopedEnv conf("PAPERCONF", (dir / "papersize").string());
  {
    ScopedEnv size("PAPERSIZE", "A5");
    std::optional<print::PaperSize> paper = print::find_paper("");
    ASSERT_TRUE(paper);
    EXPECT_NEAR(paper->width, 148 * mm, 0.001);
    // An explicit name is taken over the system's.
    EXPECT_EQ(print::find_paper("letter")->width, 612);
  }
  {
    ScopedEnv size("PAPERSIZE", std::nullopt);
    EXPECT_EQ(print::system_paper_name(), "legal");
    std::optional<print::PaperSize> paper = print::find_paper("");
    ASSERT_TRUE(paper);
    EXPECT_EQ(paper->height, 1008);
  }
  {
    // A system paper that is not known is no paper at all, as libpaper
    // has it; the caller names it.
    ScopedEnv size("PAPERSIZE", "foolscap");
    EXPECT_EQ(print::system_paper_name(), "foolscap");
    EXPECT_FALSE(print::find_paper(""));
  }
}
#else
// The default paper is the user's locale's, one the table holds.
TEST(Paper, TheDefaultIsTheLocalesPaper) {
  std::string name = print::system_paper_name();
  EXPECT_TRUE(name == "letter" || name == "legal" || name == "a3" || name == "a4") << name;
  std::optional<print::PaperSize> paper = print::find_paper("");
  ASSERT_TRUE(paper);
  EXPECT_EQ(paper->width, print::find_paper(name)->width);
}
#endif

}  // namespace
