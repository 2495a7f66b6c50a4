#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "dos/env.h"
#include "dos/stream.h"
#include "testing/testing.h"

namespace dos {
namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

TEST(PosixEnv, NamesResolveWithoutRegardToLetterCase) {
  TempDir t;
  fs::create_directories(t / "Docs" / "Sub");
  write_file(t / "Docs" / "Sub" / "MAMMOTH.001", "x");
  write_file(t / "Docs" / "b.txt", "lower");
  write_file(t / "Docs" / "B.TXT", "upper");
  Env& env = default_env();
  std::string root = t.path().string();
  // The whole name does not exist as written, so resolve() walks it part by part and looks up
  // "docs", "SUB" and "mammoth.001" each in the directory found so far.
  EXPECT_EQ(env.resolve(root + "/docs/SUB/mammoth.001"), root + "/Docs/Sub/MAMMOTH.001");
  EXPECT_EQ(env.resolve(root + "\\DOCS\\sub\\Mammoth.001"), root + "/Docs/Sub/MAMMOTH.001");
  // The exact name wins; otherwise the first candidate in byte order.
  EXPECT_EQ(env.resolve(root + "/Docs/b.txt"), root + "/Docs/b.txt");
  // Neither entry matches exactly and both match when folded. "B.TXT" wins because 'B' (0x42)
  // sorts before 'b' (0x62), whatever order the directory is read in.
  EXPECT_EQ(env.resolve(root + "/Docs/B.txt"), root + "/Docs/B.TXT");
  // A name that matches nothing is a new file, created as given.
  EXPECT_EQ(env.resolve(root + "/docs/New.Txt"), root + "/Docs/New.Txt");
  // The walk stops at the first part that matches nothing and returns the rest unchanged; no
  // directory is made.
  EXPECT_EQ(env.resolve(root + "/nodir/X"), root + "/nodir/X");
}

// Writing over a file keeps the file itself (inode, permissions) and leaves
// exactly the new bytes, whether the old ones were more or fewer.
TEST(PosixEnv, OverwriteCutsToTheNewLength) {
  TempDir t;
  Env& env = default_env();
  // The new text has 8 bytes: 0 and 3 make the file grow, 10 and 100000 need a cut. An empty old
  // file takes the path without a cut.
  for (std::size_t old_size : {0, 3, 10, 100000}) {
    const fs::path path = t / "PIECE.001";
    write_file(path, std::string(old_size, 'o'));
    ::chmod(path.c_str(), 0640);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::unique_ptr<File> f = env.open_overwrite((t / "piece.001").string());
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->write("new text", 8));
    // The cut is made here, at the offset the writing reached. With 10 old bytes the file holds
    // "new textoo" until this close removes the last two.
    EXPECT_TRUE(f->close());
    EXPECT_EQ(*read_file(path), "new text") << old_size;
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The same inode shows that the file was written over, not replaced by a new one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
  }
  // A new file is created; a device is written, not cut.
  std::unique_ptr<File> f = env.open_overwrite((t / "NEW.001").string());
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->write("x", 1));
  EXPECT_TRUE(f->close());
  EXPECT_EQ(*read_file(t / "NEW.001"), "x");
  // A null device of the test's own.
  if (auto null_device = testing_support::make_device(t / "null", 1, 3)) {
    // Only a regular file with old contents is marked for the cut. A truncation tried on a device
    // would fail and make close() return false.
    f = env.open_overwrite(null_device->string());
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->write("x", 1));
    EXPECT_TRUE(f->close());
    EXPECT_TRUE(fs::is_character_file(*null_device));
  }
}

// A file a run makes anew has the mode the user's umask leaves of 0666, as
// any program's new file; one made to replace another takes the other's.
TEST(PosixEnv, NewFilesTakeTheUmasksModeAndReplacementsTheOldOnes) {
  TempDir t;
  Env& env = default_env();
  write_file(t / "OLD.PDF", "old");
  ::chmod((t / "OLD.PDF").c_str(), 0640);
  const std::string old_file = (t / "OLD.PDF").string(), none = (t / "NONE.PDF").string();
  const struct {
    const char* name;
    std::function<std::unique_ptr<File>(const std::string&)> make;
    mode_t mode;
  } cases[] = {
      {"W.TXT", [&](const std::string& n) { return env.open_write(n); }, 0644},
      {"O.TXT", [&](const std::string& n) { return env.open_overwrite(n); }, 0644},
      {"N.TMP", [&](const std::string& n) { return env.create_new(n); }, 0644},
      {"L.TMP", [&](const std::string& n) { return env.create_new_like(n, old_file); }, 0640},
      {"M.TMP", [&](const std::string& n) { return env.create_new_like(n, none); }, 0644},
  };
  const mode_t before = ::umask(022);
  for (const auto& c : cases) {
    std::unique_ptr<File> f = c.make((t / c.name).string());
    ASSERT_TRUE(f) << c.name;
    EXPECT_TRUE(f->close());
    struct stat st;
    ASSERT_EQ(::stat((t / c.name).c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
  }
  ::umask(before);
}

TEST(PosixEnv, WritingReusesTheFileOfAnotherCase) {
  TempDir t;
  write_file(t / "MANUAL.REF", "old");
  Env& env = default_env();
  // Without the case lookup this would create a second file, "manual.ref", beside the old one.
  auto w = open_writer(env, (t / "manual.ref").string(), Mode::text);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->write("new\n"));
  ASSERT_TRUE(w->close());
  EXPECT_EQ(testing_support::list_dir(t.path()), std::vector<std::string>{"MANUAL.REF"});
  // Text mode writes each line end as CR LF.
  EXPECT_EQ(*read_file(t / "MANUAL.REF"), "new\r\n");
}

TEST(PosixEnv, DirectoriesAreNotFiles) {
  TempDir t;
  fs::create_directory(t / "D");
  Env& env = default_env();
  std::string d = (t / "D").string();
  // POSIX lets a directory be opened for reading, so open_read() has to refuse it by its own fstat
  // check. In the two calls below, the system's open itself fails.
  EXPECT_EQ(env.open_read(d), nullptr);
  EXPECT_EQ(env.open_write(d), nullptr);
  EXPECT_EQ(env.create_new(d), nullptr);
  EXPECT_TRUE(env.is_directory(d));
}

TEST(PosixEnv, CreateNewNeverGoesThroughALink) {
  TempDir t;
  write_file(t / "victim", "keep");
  fs::create_symlink(t / "victim", t / "LINK");
  Env& env = default_env();
  // Exclusive creation fails on any name already there, a link included, so the file behind the
  // link is never opened.
  EXPECT_EQ(env.create_new((t / "LINK").string()), nullptr);
  EXPECT_EQ(env.create_new((t / "victim").string()), nullptr);
  EXPECT_EQ(*read_file(t / "victim"), "keep");
  auto f = env.create_new((t / "fresh").string());
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->close());
}

TEST(PosixEnv, SizesRemovesRenamesAndLinks) {
  TempDir t;
  write_file(t / "A.DAT", std::string(1234, 'a'));
  write_file(t / "B.DAT", "b");
  Env& env = default_env();
  std::string root = t.path().string() + "/";
  EXPECT_EQ(env.file_size(root + "a.dat"), 1234);
  EXPECT_EQ(env.file_size(root + "none"), std::nullopt);
  // Both names are resolved first, so this renames A.DAT over B.DAT. An unresolved target would
  // leave "b.dat" beside the old B.DAT. The size checked below proves whose contents remained.
  EXPECT_TRUE(env.rename_file(root + "a.dat", root + "b.dat"));
  EXPECT_EQ(testing_support::list_dir(t.path()), std::vector<std::string>{"B.DAT"});
  EXPECT_EQ(env.file_size(root + "B.DAT"), 1234);
  fs::create_directory(t / "sub");
  fs::create_symlink("sub/real", t / "rel");
  fs::create_symlink(root + "rel", t / "abs");
  // Two hops: the absolute link leads to "rel", whose relative target is joined to the directory
  // holding that link. "sub/real" does not exist, and the path is still returned, since a name
  // that is no link ends the search.
  EXPECT_EQ(env.link_target(root + "abs"), root + "sub/real");
  EXPECT_EQ(env.link_target(root + "B.DAT"), root + "B.DAT");
  EXPECT_TRUE(env.remove_file(root + "b.dat"));
  EXPECT_FALSE(env.exists(root + "B.DAT"));
}

TEST(PosixEnv, SameFileThroughLinksOfBothKinds) {
  TempDir t;
  write_file(t / "M.DAT", "text");
  write_file(t / "OTHER", "text");
  fs::create_symlink("M.DAT", t / "SOFT");
  fs::create_hard_link(t / "M.DAT", t / "HARD");
  Env& env = default_env();
  std::string root = t.path().string() + "/";
  EXPECT_TRUE(env.same_file(root + "m.dat", root + "./M.DAT"));
  EXPECT_TRUE(env.same_file(root + "SOFT", root + "M.DAT"));
  EXPECT_TRUE(env.same_file(root + "HARD", root + "soft"));
  // Equal contents are not enough: files are compared by device and inode.
  EXPECT_FALSE(env.same_file(root + "OTHER", root + "M.DAT"));
  EXPECT_FALSE(env.same_file(root + "NONE", root + "NONE"));  // no file, nothing to lose
}

// remove_entry takes what C's remove() takes, by its DOS name: a file, a
// link and never what it leads to, an empty directory; not a directory
// that holds anything.
TEST(PosixEnv, RemoveEntryAsCRemoveDoes) {
  TempDir t;
  write_file(t / "FILE", "x");
  write_file(t / "KEPT", "kept");
  fs::create_symlink("KEPT", t / "LINK");
  // Its target does not exist, yet the link can be found and removed, because resolve() looks at
  // the entry itself and does not follow it.
  fs::create_symlink("gone", t / "DANGLING");
  fs::create_directory(t / "EMPTY");
  fs::create_directory(t / "FULL");
  write_file(t / "FULL" / "inside", "y");
  Env& env = default_env();
  std::string root = t.path().string() + "/";
  for (const char* name : {"file", "LINK", "dangling", "Empty"}) {
    EXPECT_TRUE(env.remove_entry(root + name)) << name;
  }
  EXPECT_FALSE(env.remove_entry(root + "FULL"));
  EXPECT_FALSE(env.remove_entry(root + "NONE"));
  // KEPT is still listed, so removing LINK did not touch the file it points to.
  EXPECT_EQ(testing_support::list_dir(t.path()), (std::vector<std::string>{"FULL", "KEPT"}));
  EXPECT_EQ(*read_file(t / "FULL" / "inside"), "y");
}

// What a name finally designates, its links followed.
TEST(PosixEnv, KindOfWhatANameLeadsTo) {
  TempDir t;
  write_file(t / "FILE", "x");
  fs::create_symlink("FILE", t / "LINK");
  fs::create_symlink("gone", t / "DANGLING");
  fs::create_directory(t / "DIR");
  // kind_of() only asks for the status; opening a FIFO with nobody at the other end could wait for
  // ever.
  ASSERT_EQ(::mkfifo((t / "FIFO").c_str(), 0600), 0);
  Env& env = default_env();
  std::string root = t.path().string() + "/";
  // A dangling link counts as missing, just like a name that is not there, though the name itself
  // is taken and create_new() would fail on it.
  struct Case {
    const char* name;
    FileKind kind;
  } cases[] = {
      {"file", FileKind::regular},  {"LINK", FileKind::regular}, {"DANGLING", FileKind::missing},
      {"dir", FileKind::directory}, {"FIFO", FileKind::other},   {"NONE", FileKind::missing},
  };
  for (const auto& c : cases) EXPECT_EQ(env.kind_of(root + c.name), c.kind) << c.name;
}

// A read that fails is -1 with the system's reason, never an end of the
// file. The first page of the address space is never mapped, so a read of
// the process's own memory there fails (EIO).
TEST(PosixEnv, AReadErrorIsNoEndOfFile) {
  Env& env = default_env();
  auto f = env.open_read("/proc/self/mem");
  if (!f) GTEST_SKIP() << "no /proc/self/mem here";
  char buf[16];
  EXPECT_EQ(f->read(buf, sizeof buf), -1);
  EXPECT_EQ(env.last_error(), std::strerror(EIO));
  EXPECT_EQ(f->read_at(0, buf, sizeof buf), -1);
  EXPECT_TRUE(f->close());
}

TEST(PosixEnv, FullDeviceFailsTheWrite) {
  TempDir t;
  auto full = testing_support::make_device(t / "full", 1, 7);
  if (!full) GTEST_SKIP() << "no device nodes here";
  auto w = open_writer(default_env(), full->string(), Mode::text);
  ASSERT_TRUE(w);
  // The result is not checked here: what matters is that close() reports the failure, whichever of
  // the two calls meets it.
  w->write("text\n");
  EXPECT_FALSE(w->close());
}

// The real user's write permission decides, as access() judges it: an
// ordinary user may not write a file of its own without the write bit, root
// may write anything, and a name with no file may always be made.
TEST(PosixEnv, MayWriteAsTheRealUserMay) {
  if (!testing_support::second_user_supported()) GTEST_SKIP() << "no second user here";
  TempDir t;
  write_file(t / "OWN.KEY", "keys");
  write_file(t / "OPEN.KEY", "keys");
  fs::permissions(t / "OWN.KEY",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  testing_support::give_to_second_user(t.path());
  const std::string root = t.path().string() + "/";
  Env& env = default_env();
  EXPECT_TRUE(env.may_write(root + "own.key")) << "root";
  int seen_as_user = testing_support::in_child_as_second_user([&] {
    int seen = env.may_write(root + "own.key") ? 1 : 0;
    if (env.last_error() != std::strerror(EACCES)) seen |= 8;
    if (env.may_write(root + "OPEN.KEY")) seen |= 2;
    if (env.may_write(root + "NEW.KEY")) seen |= 4;
    return seen;
  });
  EXPECT_EQ(seen_as_user, 2 | 4) << "1: wrote a read-only file, 2: its own, 4: a new one, 8: words";
}

// The record of a piece's source is an extended attribute of the file: it
// goes with the file through a rename, is gone with a new file of the name,
// and a record longer than a first guess comes back whole.
TEST(PosixEnv, SourceRecordIsAnAttributeOfTheFile) {
  TempDir t;
  write_file(t / "P.001", "piece");
  write_file(t / "P.002", "piece");
  Env& env = default_env();
  const std::string root = t.path().string() + "/";
  if (!env.set_source_record(root + "p.001", "REPORT2026.TXT")) {
    GTEST_SKIP() << "no extended attributes here: " << env.last_error();
  }
  EXPECT_EQ(env.source_record(root + "P.001"), "REPORT2026.TXT");
  EXPECT_EQ(env.source_record(root + "P.002"), std::nullopt);
  EXPECT_EQ(env.source_record(root + "P.003"), std::nullopt);
  EXPECT_FALSE(env.set_source_record(root + "P.003", "X"));
  const std::string long_name(1000, 'n');
  EXPECT_TRUE(env.set_source_record(root + "P.002", long_name));
  EXPECT_EQ(env.source_record(root + "P.002"), long_name);
  // An empty record is a record, not the want of one.
  EXPECT_TRUE(env.set_source_record(root + "P.002", ""));
  EXPECT_EQ(env.source_record(root + "P.002"), "");
  ASSERT_TRUE(env.rename_file(root + "P.001", root + "Q.001"));
  EXPECT_EQ(env.source_record(root + "Q.001"), "REPORT2026.TXT");
  ASSERT_TRUE(env.remove_file(root + "Q.001"));
  write_file(t / "Q.001", "new");
  EXPECT_EQ(env.source_record(root + "Q.001"), std::nullopt);
}

}  // namespace
}  // namespace dos
