// The file written whole or not at all, on the in-memory file system: what
// each way of ending leaves behind.
#include "dos/output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include "dos/mem_env.h"
#include "dos/program.h"
#include "dos/stream.h"

namespace dos {
namespace {

// A test that compares this whole list fails on a leftover temporary file as well as on a missing
// or misnamed output.
std::vector<std::string> names(const MemEnv& env) {
  std::vector<std::string> out;
  for (const auto& [name, data] : env.files()) out.push_back(name);
  return out;
}

// The file moves into the Writer and is closed before the return, because commit() may only follow
// the close. Binary mode keeps the bytes equal to the text given.
bool write_all(std::unique_ptr<File> file, std::string_view text) {
  Writer w(std::move(file), Mode::binary);
  w.write(text);
  return w.close();
}

// A file that the caller would remove before writing anew leaves its
// place at the open, as the temporary file, and is written over there: its
// old bytes past the new ones are cut, the commit puts it back, and an
// abandoned run leaves neither. A file that cannot be written stays.
TEST(OutputFile, OpenReusingTakesTheOldFileAsTheTemporaryOne) {
  for (bool commit : {true, false}) {
    MemEnv env;
    env.put("M.001", "the old piece, longer than the new");
    OutputFile out(env);
    std::unique_ptr<File> file = out.open_reusing("m.001");
    ASSERT_TRUE(file);
    EXPECT_EQ(out.target(), "M.001");
    EXPECT_FALSE(env.exists("M.001"));
    EXPECT_EQ(env.get(out.temporary()), "the old piece, longer than the new");
    ASSERT_TRUE(write_all(std::move(file), "new piece"));
    if (commit) {
      ASSERT_TRUE(out.commit());
      EXPECT_EQ(names(env), std::vector<std::string>{"M.001"});
      EXPECT_EQ(env.get("M.001"), "new piece");
    } else {
      out.abandon();
      EXPECT_TRUE(env.files().empty());
    }
  }
  MemEnv env;
  env.put("M.001", "kept");
  env.set_read_only("M.001", true);
  OutputFile out(env);
  EXPECT_FALSE(out.open_reusing("M.001"));
  EXPECT_EQ(names(env), std::vector<std::string>{"M.001"});
  EXPECT_EQ(env.get("M.001"), "kept");
}

TEST(OutputFile, ReplacesOnlyAtTheCommit) {
  MemEnv env;
  env.add_directory("sub");
  env.put("sub/MANUAL.REF", "old");
  OutputFile out(env);
  // Both the letter case and the backslash differ from the stored name. The target must come out
  // in the stored spelling, or the rename would make a second file beside the old one.
  std::unique_ptr<File> file = out.open("SUB\\manual.ref");
  ASSERT_TRUE(file);
  EXPECT_EQ(out.target(), "sub/MANUAL.REF");
  EXPECT_FALSE(out.in_place());
  // Beside the final file, named after it, and never NAME.001 to NAME.999.
  std::string prefix = "sub/MANUAL.REF." + std::to_string(process_id()) + "-";
  EXPECT_EQ(out.temporary().substr(0, prefix.size()), prefix);
  EXPECT_EQ(out.temporary().substr(out.temporary().size() - 4), ".tmp");
  ASSERT_TRUE(write_all(std::move(file), "new text"));
  // The new bytes are written and closed by now, but they are still only in the temporary file.
  EXPECT_EQ(env.get("sub/MANUAL.REF"), "old");
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(env.get("sub/MANUAL.REF"), "new text");
  EXPECT_EQ(names(env), std::vector<std::string>{"sub/MANUAL.REF"});
  out.abandon();  // nothing left to abandon once committed
  EXPECT_EQ(env.get("sub/MANUAL.REF"), "new text");
}

TEST(OutputFile, EveryOtherEndLeavesTheOldFileAndNoTemporary) {
  struct Case {
    const char* what;
    // Runs after the temporary file is written and closed, while the OutputFile still exists.
    std::function<void(MemEnv&, OutputFile&)> end;  // the commit, if any, is the case's
  };
  const Case cases[] = {
      {"abandoned", [](MemEnv&, OutputFile& out) { out.abandon(); }},
      {"destroyed unfinished", [](MemEnv&, OutputFile&) {}},
      {"interrupted before the commit",
       [](MemEnv& env, OutputFile& out) {
         // The interrupt comes after the last write, so no write can fail from it: commit() itself
         // has to notice it and refuse the rename.
         env.interrupt();
         EXPECT_FALSE(out.commit());
       }},
      {"the rename fails",
       [](MemEnv& env, OutputFile& out) {
         env.remove_file(out.temporary());  // the rename then has nothing to move
         EXPECT_FALSE(out.commit());
         EXPECT_NE(out.reason(), "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemEnv env;
    env.put("DEFAULT.MAC", "old macros");
    {
      // The inner block ends the OutputFile's life before the checks below. For the case that does
      // nothing, the destructor alone removes the temporary file.
      OutputFile out(env);
      std::unique_ptr<File> file = out.open("DEFAULT.MAC");
      ASSERT_TRUE(file);
      ASSERT_TRUE(write_all(std::move(file), "new"));
      c.end(env, out);
    }
    EXPECT_EQ(env.get("DEFAULT.MAC"), "old macros");
    EXPECT_EQ(names(env), std::vector<std::string>{"DEFAULT.MAC"});
  }
}

TEST(OutputFile, ANewFileAppearsOnlyAtTheCommit) {
  MemEnv env;
  OutputFile out(env);
  std::unique_ptr<File> file = out.open("CHART.TXT");
  ASSERT_TRUE(file);
  // With no old file to keep, the final name is absent, not empty, while the writing goes on.
  EXPECT_FALSE(env.get("CHART.TXT"));
  ASSERT_TRUE(write_all(std::move(file), "chart"));
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(env.get("CHART.TXT"), "chart");
}

// Temporary names that a killed run left, or that another program holds,
// are passed over: the hundredth name tried is still taken. A hundred
// taken names are a directory something is wrong with: the open gives up
// there, creating nothing.
TEST(OutputFile, PassesOverNinetyNineTakenNamesButNotAHundred) {
  MemEnv env;
  std::string serial_name;
  {
    // Opened only to learn which number the process has reached, since earlier opens in the same
    // process may have used some. Its destructor frees the name again.
    OutputFile first(env);
    ASSERT_TRUE(first.open("BIG.TXT"));
    serial_name = first.temporary();
  }
  std::string prefix = "BIG.TXT." + std::to_string(process_id()) + "-";
  ASSERT_EQ(serial_name.substr(0, prefix.size()), prefix);
  // stoul stops at the first character that is not a digit, so the ".tmp" does no harm: a name
  // ending in "-0.tmp" gives 0, and next is 1.
  unsigned next = static_cast<unsigned>(std::stoul(serial_name.substr(prefix.size()))) + 1;
  // With next at 1 this holds numbers 1 to 99, so the hundredth try, number 100, is the first free
  // one. That is next + 99 below.
  for (unsigned n = next; n < next + 99; ++n) env.put(prefix + std::to_string(n) + ".tmp", "held");
  OutputFile out(env);
  std::unique_ptr<File> file = out.open("BIG.TXT");
  ASSERT_TRUE(file);
  EXPECT_EQ(out.temporary(), prefix + std::to_string(next + 99) + ".tmp");
  ASSERT_TRUE(write_all(std::move(file), "big"));
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(env.get("BIG.TXT"), "big");
  // The 99 held names and BIG.TXT itself; the temporary file has become BIG.TXT.
  EXPECT_EQ(env.files().size(), 100u) << "the names held stay";

  // The last open used next + 99, so the next one starts its tries at next + 100. With 1 as the
  // first value, 101 to 200 are now held.
  next += 100;
  for (unsigned n = next; n < next + 100; ++n) env.put(prefix + std::to_string(n) + ".tmp", "held");
  // A copy, so that the comparison after the failed open covers names and contents alike.
  const std::map<std::string, std::string> before = env.files();
  OutputFile last(env);
  EXPECT_FALSE(last.open("BIG.TXT"));
  EXPECT_EQ(env.files(), before);
}

TEST(OutputFile, ADeviceIsWrittenInPlaceAndADirectoryRefused) {
  MemEnv env;
  env.add_device("NUL");
  env.add_directory("MANUAL.PDF");
  OutputFile device(env);
  std::unique_ptr<File> file = device.open("nul");
  ASSERT_TRUE(file);
  EXPECT_TRUE(device.in_place());
  EXPECT_EQ(device.temporary(), "");
  ASSERT_TRUE(write_all(std::move(file), "gone"));
  EXPECT_TRUE(device.commit());
  // Still a device: a rename over it would have left a regular file under the name.
  EXPECT_EQ(env.kind_of("NUL"), FileKind::other);
  EXPECT_TRUE(env.files().empty());

  OutputFile dir(env);
  EXPECT_FALSE(dir.open("MANUAL.PDF"));
  EXPECT_EQ(dir.reason(), std::strerror(EISDIR));
  EXPECT_TRUE(env.is_directory("MANUAL.PDF"));
  EXPECT_TRUE(env.files().empty());
}

// A file the user may not write is refused as an open for writing refuses
// it, whichever way the temporary file would be named, and before anything
// is made or cleared: not even a stale file of the program's own temporary
// name goes. Once it may be written, it is replaced as any other.
TEST(OutputFile, AFileTheUserMayNotWriteIsRefusedBeforeAnythingIsMade) {
  for (const std::string temp_name : {"", "MCVT___.TMP"}) {
    SCOPED_TRACE("temporary name '" + temp_name + "'");
    MemEnv env;
    env.put("DEFAULT.MAC", "old macros");
    env.put("MCVT___.TMP", "left by a killed run");
    env.set_read_only("DEFAULT.MAC", true);
    const std::map<std::string, std::string> before = env.files();
    {
      OutputFile out(env);
      EXPECT_FALSE(out.open("default.mac", temp_name));
      EXPECT_EQ(out.reason(), std::strerror(EACCES));
      EXPECT_EQ(out.temporary(), "");
    }
    EXPECT_EQ(env.files(), before);

    env.set_read_only("DEFAULT.MAC", false);
    OutputFile out(env);
    std::unique_ptr<File> file = out.open("default.mac", temp_name);
    ASSERT_TRUE(file);
    ASSERT_TRUE(write_all(std::move(file), "new macros"));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(env.get("DEFAULT.MAC"), "new macros");
  }
}

TEST(MemEnv, AReadOnlyFileRefusesWritesButNotARenameOverIt) {
  MemEnv env;
  env.put("A", "a");
  env.put("B", "b");
  env.set_read_only("A", true);
  EXPECT_TRUE(env.may_write("B"));
  EXPECT_TRUE(env.may_write("NEW")) << "a file that does not exist may be made";
  EXPECT_FALSE(env.may_write("a"));
  EXPECT_EQ(env.last_error(), std::strerror(EACCES));
  EXPECT_FALSE(env.open_write("A"));
  EXPECT_FALSE(env.open_overwrite("A"));
  EXPECT_EQ(env.get("A"), "a");
  // The flag belongs to the file, not to its name.
  ASSERT_TRUE(env.rename_file("B", "A"));
  EXPECT_EQ(env.get("A"), "b");
  EXPECT_TRUE(env.may_write("A"));
  env.set_read_only("A", true);
  ASSERT_TRUE(env.rename_file("A", "C"));
  EXPECT_FALSE(env.may_write("C"));
  EXPECT_TRUE(env.may_write("A"));
}

TEST(OutputFile, DirectoryPartsOfNames) {
  MemEnv env;
  EXPECT_EQ(directory_part("A\\B/C.M"), "A\\B/");
  // No slash is added after the drive: "C:/" would mean the root, not the drive's current
  // directory.
  EXPECT_EQ(directory_part("C:NAME.M"), "C:");
  EXPECT_EQ(directory_part("C:"), "C:");
  EXPECT_EQ(directory_part("NAME.M"), "");
  // Neither the directory nor the file exists here; the answer comes from the name alone.
  EXPECT_EQ(output_directory(env, "sub/X.MAC"), "sub/");
}

TEST(MemEnv, InterruptsArriveBeforeTheNumberedWrite) {
  MemEnv env;
  // Writes count from 1, so the first passes with no interrupt and the second brings it.
  env.interrupt_at_write(2);
  std::unique_ptr<File> f = env.open_write("F");
  EXPECT_TRUE(f->write("a", 1));
  EXPECT_FALSE(env.interrupted());
  EXPECT_TRUE(f->write("b", 1));  // still made: the signal came before it
  EXPECT_TRUE(env.interrupted());
  EXPECT_EQ(env.writes(), 2);
  f->close();
  EXPECT_EQ(env.get("F"), "ab");
  // An interrupted run waits for no lock.
  EXPECT_FALSE(env.lock_directory(""));
}

TEST(MemEnv, CountsTheLocksHeldAtOnce) {
  MemEnv env;
  {
    auto a = env.lock_directory("");
    ASSERT_TRUE(a);
  }
  // The first lock went with its block, so this one is held alone and the peak stays 1. The next
  // is taken while this one is held, which raises the peak to 2.
  auto b = env.lock_directory("sub");
  ASSERT_TRUE(b);
  EXPECT_EQ(env.most_locks_held(), 1);
  auto c = env.lock_directory("");
  EXPECT_EQ(env.most_locks_held(), 2);
}

}  // namespace
}  // namespace dos
