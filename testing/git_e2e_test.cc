// The editor's files kept in git, as the README's section on it sets them
// up: a .MAC and a DEFAULT.KEY committed, one macro and one binding
// changed with the programs themselves, and git diff showing the changed
// lines as text through MCVT --text and tavro-mkkey --list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

// A program's path in a shell command, as git runs a textconv.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

class GitDiff : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(GIT_EXE).empty()) GTEST_SKIP() << "git is not installed";
    // The user's and the system's settings stay out of it.
    testing_support::set_env("HOME", dir_.path().string());
    testing_support::set_env("GIT_CONFIG_NOSYSTEM", "1");
    testing_support::set_env("XDG_CONFIG_HOME", (dir_ / "xdg").string());
    git({"init", "-q", "repo"}, dir_.path());
  }

  RunResult git(const std::vector<std::string>& args, const fs::path& cwd) {
    RunResult r = testing_support::run_program(GIT_EXE, args, cwd);
    EXPECT_EQ(r.exit_status, 0) << "git " << args.front() << ": " << r.err;
    return r;
  }
  RunResult git(const std::vector<std::string>& args) { return git(args, repo()); }

  RunResult run(const char* exe, const std::vector<std::string>& args) {
    RunResult r = testing_support::run_program(exe, args, repo());
    EXPECT_EQ(r.exit_status, 0) << exe << ": " << r.out << r.err;
    return r;
  }

  fs::path repo() const { return dir_ / "repo"; }

  // As the README sets it up.
  void set_up_textconv() {
    write_file(repo() / ".gitattributes",
               "*.mac diff=tavro-macros\n*.MAC diff=tavro-macros\n"
               "*.key diff=tavro-keys\n*.KEY diff=tavro-keys\n");
    git({"config", "diff.tavro-macros.textconv", quoted(MCVT_EXE) + " --textconv"});
    git({"config", "diff.tavro-keys.textconv", quoted(MKKEY_EXE) + " --textconv"});
    git({"config", "user.name", "Test"});
    git({"config", "user.email", "test@example.org"});
  }

  TempDir dir_;
};

TEST_F(GitDiff, ShowsChangedMacrosAndBindingsAsText) {
  set_up_textconv();
  fs::copy_file(fs::path(MCVT_EXAMPLES) / "DEFAULT.MAC", repo() / "DEFAULT.MAC");
  fs::copy_file(fs::path(REFBOOK_EXAMPLES) / "DEFAULT.KEY", repo() / "DEFAULT.KEY");
  git({"add", "."});
  git({"commit", "-q", "-m", "the editor's files"});

  // One macro, through its text and back.
  run(MCVT_EXE, {"DEFAULT.MAC"});
  std::string text = *read_file(repo() / "default.m");
  std::size_t at = text.find("Dear<space>reader");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 17, "Hello<space>there");
  write_file(repo() / "default.m", text);
  run(MCVT_EXE, {"default.m"});
  fs::remove(repo() / "default.m");

  // One binding, through the list and back.
  std::string keys = run(MKKEY_EXE, {"--list", "DEFAULT.KEY"}).out;
  at = keys.find("\n402  <F2>   # write file\n");
  ASSERT_NE(at, std::string::npos) << keys;
  keys.replace(at, 10, "\n402  <F2> <Ctrl W>");
  write_file(repo() / "keys.txt", keys);
  run(MKKEY_EXE, {"keys.txt", "DEFAULT.KEY"});
  fs::remove(repo() / "keys.txt");

  // The compiled text went back into DEFAULT.MAC, by the letter-case rule.
  EXPECT_EQ(git({"status", "--porcelain"}).out, " M DEFAULT.KEY\n M DEFAULT.MAC\n");
  RunResult diff = git({"diff", "--no-color"});
  EXPECT_EQ(diff.out.find("Binary files"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find("\n-Dear<space>reader,<enter><enter>\n"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find("\n+Hello<space>there,<enter><enter>\n"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find("\n-402  <F2>   # write file\n"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find("\n+402  <F2> <Ctrl W>   # write file\n"), std::string::npos) << diff.out;
  // Just those two lines, each once removed and once added.
  int changed = 0;
  for (std::size_t nl = 0; (nl = diff.out.find('\n', nl)) != std::string::npos; ++nl) {
    char c = nl + 1 < diff.out.size() ? diff.out[nl + 1] : '\0';
    if ((c == '+' || c == '-') && diff.out.compare(nl + 1, 3, "+++") != 0 &&
        diff.out.compare(nl + 1, 3, "---") != 0) {
      ++changed;
    }
  }
  EXPECT_EQ(changed, 4) << diff.out;
}

// A damaged macro file and a damaged key file committed, then mended: git
// log -p goes through the whole history, the damaged commits shown with
// what could be read of them and why the rest could not, and git diff
// across them works too.
TEST_F(GitDiff, AHistoryWithDamagedFilesIsShownWhole) {
  set_up_textconv();
  const std::string mac = *read_file(fs::path(MCVT_EXAMPLES) / "DEFAULT.MAC");
  const std::string key = *read_file(fs::path(REFBOOK_EXAMPLES) / "DEFAULT.KEY");
  auto commit = [&](const std::string& message) {
    git({"add", "."});
    git({"commit", "-q", "-m", message});
  };
  write_file(repo() / "DEFAULT.MAC", mac);
  write_file(repo() / "DEFAULT.KEY", key);
  commit("first");
  // A macro file whose version word is wrong, and one cut inside a record
  // after a bad command code; a key file of the old format.
  write_file(repo() / "DEFAULT.MAC", std::string("\x07\x00", 2) + mac.substr(2));
  write_file(repo() / "DEFAULT.KEY", std::string("\x01\x00", 2) + key.substr(2));
  commit("damaged");
  write_file(repo() / "DEFAULT.MAC", mac);
  write_file(repo() / "DEFAULT.KEY", key);
  commit("mended");

  RunResult log = git({"log", "-p", "--no-color"});
  for (const char* message : {"first", "damaged", "mended"}) {
    EXPECT_NE(log.out.find("    " + std::string(message) + "\n"), std::string::npos) << message;
  }
  EXPECT_NE(log.out.find("+# damaged: invalid macro file format\n"), std::string::npos) << log.out;
  EXPECT_NE(log.out.find("-# damaged: invalid macro file format\n"), std::string::npos) << log.out;
  EXPECT_NE(log.out.find("+# damaged: tavro-mkkey: "), std::string::npos) << log.out;
  EXPECT_NE(log.out.find("not a key-binding file: its version is 1"), std::string::npos) << log.out;
  EXPECT_EQ(log.out.find("Binary files"), std::string::npos) << log.out;
  // The first commit's text is there in full: the log did not stop.
  EXPECT_NE(log.out.find("+402  <F2>   # write file\n"), std::string::npos) << log.out;

  RunResult across = git({"diff", "--no-color", "HEAD~2", "HEAD~1"});
  EXPECT_NE(across.out.find("+# damaged: invalid macro file format\n"), std::string::npos);
}

}  // namespace
