// MCVT on hostile names and places: names with blanks, bytes above 127, a
// leading dash or hundreds of characters; inputs behind symbolic links;
// directories where files belong and files where directories belong; empty
// files; and the largest texts the format allows. Each run gives the
// program's own message and loses nothing.
#include <gtest/gtest.h>

#include "testing/fault_sweep.h"
#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

RunResult mcvt(const fs::path& dir, const std::string& arg) {
  RunResult r = run_program(MCVT_EXE, {arg}, dir);
  EXPECT_EQ(r.err, "");
  return r;
}

std::string sample_mac() { return *read_file(fs::path(EXAMPLES_DIR) / "DEFAULT.MAC"); }

// Expands `name` (as typed; the file lies at `host`, its text goes to
// `text_host`) and compiles the text back (to `text_host` and "ac"): the
// macro file must come back byte for byte, and the console name the files
// as MCVT lowers them.
void round_trip(const TempDir& dir, const std::string& name, const std::string& host,
                const std::string& text_host) {
  const std::string mac = sample_mac();
  write_file(dir / host, mac);
  std::string lowered = name;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string text_name = lowered.substr(0, lowered.size() - 2);
  RunResult r = mcvt(dir.path(), name);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "\nwriting " + text_name + "...\nconversion successful.\n");
  ASSERT_TRUE(read_file(dir / text_host)) << text_host;
  fs::remove(dir / host);
  r = mcvt(dir.path(), text_name);
  EXPECT_EQ(r.out, "\nwriting " + lowered + "...\nconversion successful.\n");
  EXPECT_TRUE(bytes_equal(mac, read_file(dir / (text_host + "ac")).value_or("(missing)")));
}

TEST(McvtHostileNames, ExpandAndCompileBack) {
  const std::string long_dir = std::string(150, 'd') + "/" + std::string(120, 'e');
  struct Case {
    std::string dir;        // made first, below the scratch directory
    std::string name;       // as typed
    std::string host;       // where the macro file lies
    std::string text_host;  // where its text must land
  } cases[] = {
      {"", "my macros.mac", "my macros.mac", "my macros.m"},
      // Only A to Z are lowered; bytes above 127 stay as they are.
      {"", "caf\xC3\xA9 \xC9T\xC9.mac", "caf\xC3\xA9 \xC9t\xC9.mac", "caf\xC3\xA9 \xC9t\xC9.m"},
      // A leading dash is a name like any other, "-c.mac" included.
      {"", "-x.mac", "-x.mac", "-x.m"},
      {"", "-c.mac", "-c.mac", "-c.m"},
      {long_dir, long_dir + "/" + std::string(200, 'n') + ".mac",
       long_dir + "/" + std::string(200, 'n') + ".mac",
       long_dir + "/" + std::string(200, 'n') + ".m"},
      // Found whatever the letter case, and written beside the file found.
      {"Sub Dir", "SUB DIR\\MY.MAC", "Sub Dir/MY.MAC", "Sub Dir/my.m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (!c.dir.empty()) fs::create_directories(dir / c.dir);
    round_trip(dir, c.name, c.host, c.text_host);
  }
}

TEST(McvtHostilePlaces, InputsBehindSymbolicLinks) {
  TempDir dir;
  fs::create_directory(dir / "elsewhere");
  write_file(dir / "elsewhere" / "real.mac", sample_mac());
  fs::create_symlink("elsewhere/real.mac", dir / "x.mac");
  RunResult r = mcvt(dir.path(), "x.mac");
  EXPECT_EQ(r.out, "\nwriting x.m...\nconversion successful.\n");
  // The text lies beside the link; the file behind it is only read.
  EXPECT_EQ(list_dir(dir / "elsewhere"), (std::vector<std::string>{"real.mac"}));
  EXPECT_EQ(*read_file(dir / "elsewhere" / "real.mac"), sample_mac());
  std::string text = *read_file(dir / "x.m");

  fs::rename(dir / "x.m", dir / "elsewhere" / "real.m");
  fs::create_symlink("elsewhere/real.m", dir / "y.m");
  r = mcvt(dir.path(), "y.m");
  EXPECT_EQ(r.out, "\nwriting y.mac...\nconversion successful.\n");
  EXPECT_EQ(*read_file(dir / "y.mac"), sample_mac());
  EXPECT_EQ(*read_file(dir / "elsewhere" / "real.m"), text);

  for (const char* name : {"dangling.mac", "dangling.m"}) {
    TempDir t;
    fs::create_symlink("nowhere", t / name);
    r = mcvt(t.path(), name);
    EXPECT_EQ(r.out, "\ncould not open file for read\n") << name;
    EXPECT_EQ(list_dir(t.path()), (std::vector<std::string>{name}));
  }
}

// An output that is a symbolic link to the input would have the conversion
// put its result in place of the file it came from: refused as an output
// that cannot be written, with both names as they were. A hard link is only
// another name, which the rename replaces, leaving the input be.
TEST(McvtHostilePlaces, AnOutputThatLinksToTheInput) {
  for (auto [input, output] : {std::pair{"x.mac", "x.m"}, std::pair{"x.m", "x.mac"}}) {
    SCOPED_TRACE(output);
    {
      TempDir dir;
      write_file(dir / input, sample_mac());
      fs::create_symlink(input, dir / output);
      RunResult r = mcvt(dir.path(), input);
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.out, "\ncould not open file for write\n");
      EXPECT_EQ(*read_file(dir / input), sample_mac());
      EXPECT_TRUE(fs::is_symlink(dir / output));
      EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"x.m", "x.mac"}));
    }
    {
      TempDir dir;
      write_file(dir / input, sample_mac());
      fs::create_hard_link(dir / input, dir / output);
      RunResult r = mcvt(dir.path(), input);
      EXPECT_TRUE(r.out.ends_with("conversion successful.\n") ||
                  r.out.find("unrecognized command") != std::string::npos)
          << r.out;
      EXPECT_EQ(*read_file(dir / input), sample_mac());
    }
  }
}

TEST(McvtHostilePlaces, DirectoriesAndFilesInEachOthersPlace) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> setup;
    std::string arg;
    std::string out;
    int status;
  } cases[] = {
      {"a directory as the macro file",
       [](const fs::path& d) { fs::create_directory(d / "x.mac"); }, "x.mac",
       "\ncould not open file for read\n", 1},
      {"a directory as the macro text", [](const fs::path& d) { fs::create_directory(d / "x.m"); },
       "x.m", "\ncould not open file for read\n", 1},
      {"a file where the macro file's directory should be",
       [](const fs::path& d) { write_file(d / "file", "plain"); }, "file/x.mac",
       "\ncould not open file for read\n", 1},
      {"a file where the macro text's directory should be",
       [](const fs::path& d) { write_file(d / "file", "plain"); }, "file/x.m",
       "\ncould not open file for read\n", 1},
      {"a directory as the temporary file of a compilation",
       [](const fs::path& d) {
         write_file(d / "x.m", "<macro=A><name=a>b");
         write_file(d / "x.mac", "old macros");
         fs::create_directory(d / "MCVT___.TMP");
       },
       "x.m", "\ncould not open file for write\n", 1},
      {"a directory as the chart", [](const fs::path& d) { fs::create_directory(d / "CHART.TXT"); },
       "-c", "could not open for write: CHART.TXT\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.setup(dir.path());
    Tree before = snapshot(dir.path());
    RunResult r = mcvt(dir.path(), c.arg);
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(same_tree(before, snapshot(dir.path())));
  }
}

TEST(McvtHostilePlaces, EmptyFiles) {
  {
    // An empty macro file is no macro file: the user's text stays.
    TempDir dir;
    write_file(dir / "x.mac", "");
    write_file(dir / "x.m", "my own text");
    Tree before = snapshot(dir.path());
    EXPECT_EQ(mcvt(dir.path(), "x.mac").out, "\nwriting x.m...\ninvalid macro file format\n");
    EXPECT_TRUE(same_tree(before, snapshot(dir.path())));
  }
  {
    // An empty text is a file without macros: the version and an end word.
    TempDir dir;
    write_file(dir / "x.m", "");
    write_file(dir / "x.mac", "old macros");
    EXPECT_EQ(mcvt(dir.path(), "x.m").out, "\nwriting x.mac...\nconversion successful.\n");
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"x.m", "x.mac"}));
    EXPECT_EQ(*read_file(dir / "x.mac"), std::string("\x02\x00\x00\x00", 4));
  }
}

std::string word(int w) {
  return {static_cast<char>(w & 0xFF), static_cast<char>((w >> 8) & 0xFF)};
}

TEST(McvtLargestSizes, TwentySixMacrosOf501Codes) {
  // The most a text may hold: 26 macros of 501 codes each, every code by
  // its name, in lines of up to 75 characters.
  std::string text;
  std::string mac = word(2);
  for (int m = 0; m < 26; ++m) {
    std::string name = "macro " + std::string(1, static_cast<char>('a' + m));
    text += "<macro=" + std::string(1, static_cast<char>('A' + m)) + "><name=" + name + ">\r\n";
    if (m > 0) mac += word(0);
    mac += word(m) + name + std::string(21 - name.size(), '\0');
    for (int i = 0; i < 501; ++i) {
      int code = 257 + (m * 501 + i) % 172;
      if (code >= 330 && code <= 355) code = 'a' + i % 26;  // codes without a name
      if (code >= 417 && code <= 425) code = '0' + i % 10;  // repeated names
      mac += word(code);
    }
  }
  mac += word(0);
  TempDir dir;
  write_file(dir / "max.mac", mac);
  RunResult r = mcvt(dir.path(), "max.mac");
  EXPECT_EQ(r.out, "\nwriting max.m...\nconversion successful.\n");
  text = *read_file(dir / "max.m");
  std::size_t start = 0, longest = 0;
  for (std::size_t nl; (nl = text.find("\r\n", start)) != std::string::npos; start = nl + 2) {
    longest = std::max(longest, nl - start);
  }
  EXPECT_LE(longest, 75u);
  EXPECT_GE(longest, 65u);
  fs::remove(dir / "max.mac");
  r = mcvt(dir.path(), "max.m");
  EXPECT_EQ(r.out, "\nwriting max.mac...\nconversion successful.\n");
  EXPECT_TRUE(bytes_equal(mac, *read_file(dir / "max.mac")));

  // One code more, or a command in a 27th macro, is refused on its line,
  // and the macro file just written stays.
  const std::string over[] = {
      text.substr(0, text.find("\r\n\r\n<macro=B>")) + "x" +
          text.substr(text.find("\r\n\r\n<macro=B>")),
      text + "<macro=[><name=one more>\r\nx\r\n",
  };
  const std::string said[] = {": maximum macro length exceeded\n",
                              ": too many macro definitions\n"};
  for (int i = 0; i < 2; ++i) {
    write_file(dir / "max.m", over[i]);
    r = mcvt(dir.path(), "max.m");
    EXPECT_TRUE(starts_with(r.out, "\nwriting max.mac...\nLine ")) << r.out;
    EXPECT_TRUE(ends_with(r.out, said[i])) << r.out;
    EXPECT_TRUE(bytes_equal(mac, *read_file(dir / "max.mac")));
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"max.m", "max.mac"}));
  }
}

}  // namespace
