#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "dos/env.h"
#include "dos/interrupt.h"
#include "dos/output_file.h"
#include "dos/stream.h"
#include "dos/utf16.h"
#include "testing/testing.h"

namespace dos {
namespace {

using testing_support::list_dir;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

// Makes a single read of up to 4096 bytes, so it suits small test files only. A file that does not
// open yields a marker text, which then shows up in the failed comparison.
std::string read_all(Env& env, const std::string& name) {
  auto r = open_reader(env, name, Mode::binary);
  if (!r) return "<cannot open>";
  std::string data(4096, '\0');
  data.resize(r->read(data.data(), data.size()));
  EXPECT_TRUE(r->close());
  return data;
}

TEST(WindowsEnv, NamesResolveToTheCaseOnDisk) {
  TempDir t;
  fs::create_directories(t / "Docs" / "Sub");
  write_file(t / "Docs" / "Sub" / "MAMMOTH.001", "x");
  Env& env = default_env();
  // The temporary path may itself be spelled unlike the disk. Resolving it first lets the cases
  // below compare only the part they add.
  std::string root = env.resolve(t.path().string());
  struct Case {
    std::string given, want;
  } cases[] = {
      {"/docs/SUB/mammoth.001", "\\Docs\\Sub\\MAMMOTH.001"},
      {"\\DOCS\\sub\\Mammoth.001", "\\Docs\\Sub\\MAMMOTH.001"},
      {"/docs/./sub/../Sub/MAMMOTH.001", "\\Docs\\.\\Sub\\..\\Sub\\MAMMOTH.001"},
      // A name that matches nothing is a new file, created as given.
      {"/docs/New.Txt", "\\Docs\\New.Txt"},
      {"/nodir/x/Y", "\\nodir\\x\\Y"},
  };
  for (const auto& c : cases) {
    // resolve looks up one component at a time and keeps "." and ".." as they are. For /nodir/x/Y
    // the first lookup fails, so the rest is appended as given, with only its slashes turned into
    // backslashes.
    EXPECT_EQ(env.resolve(root + c.given), root + c.want) << c.given;
  }
  EXPECT_EQ(read_all(env, root + "\\docs/sub\\mammoth.001"), "x");
}

TEST(WindowsEnv, WritingReusesTheFileOfAnotherCase) {
  TempDir t;
  write_file(t / "MANUAL.REF", "old");
  Env& env = default_env();
  auto w = open_writer(env, (t / "manual.ref").string(), Mode::text);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->write("new\n"));
  ASSERT_TRUE(w->close());
  // The listing gives names as the directory stores them, so a second file or a change to lower
  // case would both show here.
  EXPECT_EQ(list_dir(t.path()), std::vector<std::string>{"MANUAL.REF"});
  // Text mode writes the LF as CR LF.
  EXPECT_EQ(*read_file(t / "MANUAL.REF"), "new\r\n");
}

TEST(WindowsEnv, WritingEmptiesHiddenAndLongerFiles) {
  TempDir t;
  // The old 5000 bytes far outlast the 5 written below, so a file that was opened but not cut
  // would keep a tail of old letters.
  write_file(t / "HIDDEN.DAT", std::string(5000, 'h'));
  write_file(t / "LONGER.DAT", std::string(5000, 'l'));
  // Without the attribute in place the first round of the loop would prove nothing about hidden
  // files, hence the ASSERT.
  ASSERT_TRUE(::SetFileAttributesW((t / "HIDDEN.DAT").wstring().c_str(), FILE_ATTRIBUTE_HIDDEN));
  Env& env = default_env();
  for (const char* name : {"HIDDEN.DAT", "longer.dat"}) {
    auto w = open_writer(env, (t / name).string(), Mode::binary);
    ASSERT_TRUE(w) << name;
    ASSERT_TRUE(w->write("short"));
    ASSERT_TRUE(w->close());
  }
  EXPECT_EQ(*read_file(t / "HIDDEN.DAT"), "short");
  EXPECT_EQ(*read_file(t / "LONGER.DAT"), "short");
  ::SetFileAttributesW((t / "HIDDEN.DAT").wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A write call of any size, one byte too, puts all its bytes in the file.
TEST(WindowsEnv, AWriteOfAnySizeGoesWhole) {
  TempDir t;
  Env& env = default_env();
  for (std::size_t size : {1, 2, 3, 4095, 65537}) {
    const fs::path path = t / ("W" + std::to_string(size) + ".DAT");
    std::string bytes(size, 'w');
    bytes.front() = 'a';
    auto f = env.open_write(path.string());
    ASSERT_TRUE(f) << size;
    EXPECT_TRUE(f->write(bytes.data(), bytes.size())) << size;
    EXPECT_TRUE(f->close()) << size;
    EXPECT_EQ(read_file(path), bytes) << size;
  }
}

TEST(WindowsEnv, DirectoriesAreNotFiles) {
  TempDir t;
  fs::create_directory(t / "D");
  Env& env = default_env();
  std::string d = (t / "D").string();
  EXPECT_EQ(env.open_read(d), nullptr);
  EXPECT_EQ(env.open_write(d), nullptr);
  EXPECT_EQ(env.create_new(d), nullptr);
  // is_directory succeeds where the opens above fail because it asks for
  // FILE_FLAG_BACKUP_SEMANTICS, which Windows requires for a handle to a directory.
  EXPECT_TRUE(env.is_directory(d));
  EXPECT_TRUE(env.exists(d));
  EXPECT_FALSE(env.remove_file(d));
  EXPECT_TRUE(fs::is_directory(t / "D"));
}

TEST(WindowsEnv, CreateNewRefusesAnExistingFile) {
  TempDir t;
  write_file(t / "VICTIM", "keep");
  Env& env = default_env();
  // The lower case name meets VICTIM, since the file system ignores case, and CREATE_NEW then
  // fails without touching the contents.
  EXPECT_EQ(env.create_new((t / "victim").string()), nullptr);
  EXPECT_EQ(*read_file(t / "VICTIM"), "keep");
  auto f = env.create_new((t / "fresh").string());
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->write("abc", 3));
  EXPECT_TRUE(f->close());
  EXPECT_EQ(*read_file(t / "fresh"), "abc");
}

TEST(WindowsEnv, CreateNewNeverGoesThroughALink) {
  TempDir t;
  write_file(t / "victim", "keep");
  // The C++ library of MinGW cannot make links. Windows needs developer
  // mode or a privilege for them; Wine 8 reports success and makes nothing.
  std::wstring link = (t / "LINK").wstring();
  bool made = ::CreateSymbolicLinkW(link.c_str(), (t / "victim").wstring().c_str(),
                                    SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // The attributes are those of the link itself, not of its target, so the reparse bit tells
  // whether a link was really made.
  DWORD attrs = ::GetFileAttributesW(link.c_str());
  if (!made || attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "no symbolic links here";
  }
  Env& env = default_env();
  EXPECT_EQ(env.create_new((t / "LINK").string()), nullptr);
  EXPECT_EQ(*read_file(t / "victim"), "keep");
  EXPECT_EQ(env.link_target((t / "link").string()), env.resolve((t / "victim").string()));
}

TEST(WindowsEnv, SizesRemovesAndRenames) {
  TempDir t;
  write_file(t / "A.DAT", std::string(1234, 'a'));
  write_file(t / "B.DAT", "b");
  Env& env = default_env();
  std::string root = t.path().string() + "\\";
  EXPECT_EQ(env.file_size(root + "a.dat"), 1234);
  EXPECT_EQ(env.file_size(root + "none"), std::nullopt);
  EXPECT_FALSE(env.exists(root + "none"));
  // The old B.DAT goes in the same step, and the name keeps its case.
  EXPECT_TRUE(env.rename_file(root + "a.dat", root + "b.dat"));
  EXPECT_EQ(list_dir(t.path()), std::vector<std::string>{"B.DAT"});
  EXPECT_EQ(env.file_size(root + "B.DAT"), 1234);
  // B.DAT is no link, so link_target returns just the resolved name.
  EXPECT_EQ(env.link_target(root + "b.dat"), env.resolve(root + "B.DAT"));
  EXPECT_FALSE(env.rename_file(root + "none", root + "other"));
  EXPECT_TRUE(env.remove_file(root + "b.dat"));
  EXPECT_FALSE(env.exists(root + "B.DAT"));
  EXPECT_FALSE(env.remove_file(root + "b.dat"));
}

// The system's words for a failure, in UTF-8 whatever the language of the
// system: as its wide text says them, without the line end and the full
// stop it adds.
TEST(WindowsEnv, TheSystemsWordsComeInUtf8) {
  TempDir t;
  Env& env = default_env();
  // A language whose words are not ASCII, where the system has them.
  ::SetThreadUILanguage(MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
  for (DWORD err :
       {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_DISK_FULL}}) {
    wchar_t* wide = nullptr;
    DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, err, 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
    ASSERT_GT(n, 0u) << err;
    std::string want(static_cast<std::size_t>(n) * 4, '\0');
    want.resize(static_cast<std::size_t>(
        ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), want.data(),
                              static_cast<int>(want.size()), nullptr, nullptr)));
    ::LocalFree(wide);
    while (!want.empty() && (want.back() == '\n' || want.back() == '\r' || want.back() == '.')) {
      want.pop_back();
    }
    ::SetLastError(err);
    EXPECT_EQ(env.last_error(), want) << err;
  }
  ::SetThreadUILanguage(0);
  // A real failure too.
  EXPECT_FALSE(env.open_read(t.path().string() + "\\none"));
  const std::string said = env.last_error();
  EXPECT_FALSE(said.empty());
  EXPECT_TRUE(utf16_from_utf8(said)) << said;
}

TEST(WindowsEnv, OpenFilesCanBeRenamedAndRemoved) {
  TempDir t;
  write_file(t / "OPEN.DAT", "data");
  Env& env = default_env();
  std::string root = t.path().string() + "\\";
  auto f = env.open_read(root + "OPEN.DAT");
  ASSERT_TRUE(f);
  // Works while f is open because open_file shares delete access, which Windows demands for a
  // rename as well as a removal.
  EXPECT_TRUE(env.rename_file(root + "OPEN.DAT", root + "MOVED.DAT"));
  char buf[8];
  // The handle follows the file, not its name. The buffer has room for 8 bytes, and the read
  // returns the 4 there are.
  EXPECT_EQ(f->read(buf, sizeof buf), 4);
  EXPECT_TRUE(f->close());
  // The first close resets the handle to INVALID_HANDLE_VALUE, so a second one does nothing and
  // still reports success.
  EXPECT_TRUE(f->close());
  EXPECT_TRUE(env.remove_file(root + "MOVED.DAT"));
}

TEST(WindowsEnv, NamesPastMaxPath) {
  TempDir t;
  // Two levels of 120 characters and a separator make 241, each level being short enough for one
  // file name. The temporary path in front takes the whole past 260, which the ASSERT below
  // confirms.
  std::string deep = std::string(120, 'd') + "\\" + std::string(120, 'e');
  std::string dir = t.path().string() + "\\" + deep;
  ASSERT_GT(dir.size(), 260u);
  ASSERT_TRUE(::CreateDirectoryW(
      fs::path(t.path().string() + "\\" + std::string(120, 'd')).wstring().c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + fs::path(dir).wstring()).c_str(), nullptr));
  Env& env = default_env();
  auto w = open_writer(env, dir + "\\LONG.TXT", Mode::text);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->write("far\n"));
  ASSERT_TRUE(w->close());
  EXPECT_EQ(read_all(env, dir + "/long.txt"), "far\r\n");
  EXPECT_EQ(env.resolve(dir + "/long.txt"), env.resolve(dir) + "\\LONG.TXT");
  // Three letters and the CR LF of text mode make 5 bytes.
  EXPECT_EQ(env.file_size(dir + "\\LONG.TXT"), 5);
  EXPECT_TRUE(env.is_directory(dir));
  EXPECT_TRUE(env.rename_file(dir + "\\LONG.TXT", dir + "\\OTHER.TXT"));
  EXPECT_EQ(list_dir(dir), std::vector<std::string>{"OTHER.TXT"});
  EXPECT_TRUE(env.remove_file(dir + "\\OTHER.TXT"));
  EXPECT_FALSE(env.exists(dir + "\\OTHER.TXT"));
}

// Names travel as UTF-8 and reach the file system as the wide names they
// spell, whatever the ANSI code page holds.
TEST(WindowsEnv, NamesInAnyScript) {
  const struct {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"\xC3\x84rger.txt", L"\u00C4rger.txt"},
      {"\xE2\x82\xAC.dat", L"\u20AC.dat"},
      {"\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5", L"\u0414\u0430\u043D\u043D\u044B\u0435"},
      {"\xE6\x96\x87\xE4\xBB\xB6.txt", L"\u6587\u4EF6.txt"},
      {"\xF0\x9F\x90\x98.log", L"\U0001F418.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    TempDir t;
    Env& env = default_env();
    std::string root = t.path().string() + "\\";
    auto w = open_writer(env, root + c.utf8, Mode::binary);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write("seven.."));
    ASSERT_TRUE(w->close());
    EXPECT_EQ(read_file(t.path() / c.wide), "seven..");
    EXPECT_EQ(env.file_size(root + c.utf8), 7);
    EXPECT_EQ(env.resolve(root + c.utf8), env.resolve(t.path().string()) + "\\" + c.utf8);
    EXPECT_EQ(list_dir(t.path()), std::vector<std::string>{c.utf8});
    EXPECT_TRUE(env.rename_file(root + c.utf8, root + "x" + c.utf8));
    EXPECT_TRUE(fs::exists(t.path() / (L"x" + c.wide)));
    EXPECT_TRUE(env.remove_file(root + "x" + c.utf8));
    EXPECT_TRUE(list_dir(t.path()).empty());
  }
}

// An unpaired surrogate, which UTF-8 cannot hold, arrives in its carried
// form and names no file, not even the one that U+FFFD in its place would.
TEST(WindowsEnv, ANameUtf8CannotHoldNamesNothing) {
  TempDir t;
  Env& env = default_env();
  std::string root = t.path().string() + "\\";
  write_file(t.path() / L"a\uFFFD.txt", "replacement");
  const std::string carried = root + "a\xED\xA0\x80.txt";
  EXPECT_EQ(env.open_read(carried), nullptr);
  EXPECT_EQ(env.open_write(carried), nullptr);
  EXPECT_EQ(env.create_new(carried), nullptr);
  EXPECT_FALSE(env.exists(carried));
  EXPECT_EQ(env.file_size(carried), std::nullopt);
  EXPECT_FALSE(env.rename_file(carried, root + "b.txt"));
  EXPECT_FALSE(env.remove_file(carried));
  EXPECT_EQ(env.resolve(carried), env.resolve(t.path().string()) + "\\a\xED\xA0\x80.txt");
  EXPECT_EQ(*read_file(t.path() / L"a\uFFFD.txt"), "replacement");
  EXPECT_EQ(list_dir(t.path()), std::vector<std::string>{"a\xEF\xBF\xBD.txt"});
}

// What finish() removes of a run that ends early: the temporary files it
// tracked, named in UTF-8 as the Env names them, in any script and past
// MAX_PATH, as the run made them.
TEST(WindowsEnv, TheTemporariesLeftAreRemovedWhateverTheirNames) {
  TempDir t;
  const std::string root = t.path().string() + "\\";
  const std::string deep = std::string(150, 'd');
  ASSERT_TRUE(::CreateDirectoryW(fs::path(root + deep).wstring().c_str(), nullptr));
  const std::string names[] = {
      "OUT.PDF.12-0.tmp",
      "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5-\xE2\x82\xAC.pdf.12-1.tmp",
      deep + "\\" + std::string(150, 'n') + ".12-2.tmp",
  };
  Env& env = default_env();
  for (const std::string& name : names) {
    auto w = open_writer(env, root + name, Mode::binary);
    ASSERT_TRUE(w) << name;
    ASSERT_TRUE(w->write("half a file"));
    ASSERT_TRUE(w->close());
    track_temporary(env.resolve(root + name));
  }
  remove_temporaries();
  for (const std::string& name : names) EXPECT_FALSE(env.exists(root + name)) << name;
  EXPECT_EQ(list_dir(t.path()), std::vector<std::string>{deep});
}

// remove_entry takes a file or an empty directory, as C's remove() does;
// a directory that holds anything stays.
TEST(WindowsEnv, RemoveEntryAsCRemoveDoes) {
  TempDir t;
  write_file(t / "FILE", "x");
  fs::create_directory(t / "EMPTY");
  fs::create_directory(t / "FULL");
  write_file(t / "FULL" / "inside", "y");
  Env& env = default_env();
  std::string root = t.path().string() + "\\";
  // The attributes decide the call: DeleteFileW for a file, RemoveDirectoryW for a directory. The
  // latter refuses one that still holds an entry, which is what keeps FULL.
  EXPECT_TRUE(env.remove_entry(root + "file"));
  EXPECT_TRUE(env.remove_entry(root + "empty"));
  EXPECT_FALSE(env.remove_entry(root + "FULL"));
  EXPECT_FALSE(env.remove_entry(root + "NONE"));
  EXPECT_EQ(list_dir(t.path()), (std::vector<std::string>{"FULL"}));
}

// Whether a lock of `dir` taken on another thread was had, while this one
// runs `meanwhile`. One still waited for 10 s on fails the test with
// `waiting`, and `held` is let go, the waiter's way out.
bool lock_beside(
    Env& env, const std::string& dir, std::unique_ptr<Lock>& held, const char* waiting,
    const std::function<void()>& meanwhile = [] {}) {
  std::promise<bool> taken;
  std::future<bool> got = taken.get_future();
  std::thread waiter([&] { taken.set_value(env.lock_directory(dir) != nullptr); });
  meanwhile();
  if (got.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << waiting;
    held.reset();
  }
  waiter.join();
  return got.get();
}

// How long a lock of `dir` taken on another thread waits for `held`, which
// is let go 300 ms on; *locked, whether it was had then.
std::chrono::steady_clock::duration wait_for_release(Env& env, const std::string& dir,
                                                     std::unique_ptr<Lock>& held, bool* locked) {
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration waited{};
  std::thread waiter([&] {
    *locked = env.lock_directory(dir) != nullptr;
    waited = std::chrono::steady_clock::now() - start;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  held.reset();
  waiter.join();
  return waited;
}

// A directory's lock is held by one thread at a time, of any process; the
// lock of another directory does not wait, and none leaves a file.
TEST(WindowsEnv, DirectoryLocks) {
  TempDir t;
  fs::create_directory(t / "a");
  fs::create_directory(t / "b");
  Env& env = default_env();
  std::string a = (t / "a").string();
  auto held = env.lock_directory(a);
  ASSERT_TRUE(held);
  EXPECT_TRUE(lock_beside(env, (t / "b").string(), held,
                          "the lock of another directory waits for this one"));
  if (!held) return;
  // The same directory by another spelling of its name.
  bool locked = false;
  EXPECT_GE(wait_for_release(env, t.path().string() + "\\A\\", held, &locked),
            std::chrono::milliseconds(250));
  EXPECT_TRUE(list_dir(t / "a").empty());
}

// A run waiting for another's lock stops waiting when it is asked to stop,
// from any thread: it gets no lock. Once the request is forgotten, a wait
// waits again.
TEST(WindowsEnv, AnInterruptEndsTheWaitForALock) {
  TempDir t;
  Env& env = default_env();
  const std::string dir = t.path().string();
  auto held = env.lock_directory(dir);
  ASSERT_TRUE(held);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first request" : "a request after one cleared");
    EXPECT_FALSE(lock_beside(env, dir, held, "still waiting 10 s after the request", [] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      request_interrupt();
    }));
    clear_interrupt();
    if (!held) return;
  }
  // Cleared: the wait goes on until the lock is let go.
  bool locked = false;
  EXPECT_GE(wait_for_release(env, dir, held, &locked), std::chrono::milliseconds(250));
  EXPECT_TRUE(locked);
}

TEST(WindowsEnv, AnOutputReplacedWholeAndADeviceWrittenInPlace) {
  TempDir t;
  Env& env = default_env();
  std::string name = (t / "MANUAL.REF").string();
  write_file(t / "MANUAL.REF", "old");
  {
    // The inner block ends the OutputFile before the directory is listed, so a leftover work file
    // would be seen.
    OutputFile out(env);
    auto file = out.open(name);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("new", 3));
    ASSERT_TRUE(file->close());
    // Even after the new bytes are written and closed, the target keeps its old contents until
    // commit.
    EXPECT_EQ(*read_file(t / "MANUAL.REF"), "old");
    ASSERT_TRUE(out.commit());
  }
  EXPECT_EQ(*read_file(t / "MANUAL.REF"), "new");
  EXPECT_EQ(list_dir(t.path()), std::vector<std::string>{"MANUAL.REF"});
  // NUL opens, but GetFileType does not call it a disk file, so it is neither missing nor regular.
  EXPECT_EQ(env.kind_of("NUL"), FileKind::other);
  OutputFile device(env);
  auto file = device.open("NUL");
  ASSERT_TRUE(file);
  EXPECT_TRUE(device.in_place());
  EXPECT_TRUE(file->write("gone", 4));
  EXPECT_TRUE(file->close());
  EXPECT_TRUE(device.commit());
}

// The read-only attribute is what DOS refused an open for writing on, for
// every user: an output over such a file is refused before anything is
// made, and the file stays; without the attribute it is replaced.
TEST(WindowsEnv, AReadOnlyFileIsNotReplaced) {
  TempDir t;
  Env& env = default_env();
  std::string name = (t / "DEFAULT.KEY").string();
  write_file(t / "DEFAULT.KEY", "old");
  std::wstring wide = (t / "DEFAULT.KEY").wstring();
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(env.may_write(name));
  EXPECT_TRUE(env.may_write((t / "NEW.KEY").string()));
  {
    OutputFile out(env);
    EXPECT_FALSE(out.open(name));
    EXPECT_NE(out.reason(), "");
  }
  EXPECT_EQ(*read_file(t / "DEFAULT.KEY"), "old");
  EXPECT_EQ(list_dir(t.path()), std::vector<std::string>{"DEFAULT.KEY"});
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(env.may_write(name));
  OutputFile out(env);
  auto file = out.open(name);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("new", 3));
  ASSERT_TRUE(file->close());
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(*read_file(t / "DEFAULT.KEY"), "new");
}

// The record of a piece's source is an alternate data stream of the file,
// where the file system keeps one (NTFS; not FAT, and not Wine): it goes
// with the file through a rename, and the file's own bytes stay as they are.
TEST(WindowsEnv, SourceRecordIsAStreamOfTheFile) {
  TempDir t;
  write_file(t / "P.001", "piece");
  write_file(t / "P.002", "piece");
  Env& env = default_env();
  const std::string root = t.path().string() + "\\";
  if (!env.set_source_record(root + "p.001", "REPORT2026.TXT")) {
    EXPECT_EQ(env.source_record(root + "P.001"), std::nullopt);
    GTEST_SKIP() << "no alternate data streams here";
  }
  EXPECT_EQ(env.source_record(root + "P.001"), "REPORT2026.TXT");
  EXPECT_EQ(env.source_record(root + "P.002"), std::nullopt);
  EXPECT_EQ(read_all(env, root + "P.001"), "piece");
  ASSERT_TRUE(env.rename_file(root + "P.001", root + "Q.001"));
  EXPECT_EQ(env.source_record(root + "Q.001"), "REPORT2026.TXT");
}

}  // namespace
}  // namespace dos
