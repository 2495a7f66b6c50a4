/*
 * Runs the expansion of macro files against a file system held in memory. The tests build the
 * bytes of a macro file, store them in an environment, convert them through one small helper and
 * then look at the console output, the text and often the number of files left, so a stray message
 * or a forgotten temporary file fails a test as surely as wrong text. The same environment stays
 * at hand after the run, which lets a test plant an older text file first and compare it
 * afterwards. Besides plain records, the tests cover line wrapping, text and input larger than the
 * buffers, and failures of the format and of the file system.
 */
#include "mcvt/expand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "dos/console.h"
#include "dos/mem_env.h"
#include "mcvt/commands.h"
#include "mcvt/fault_env.h"
#include "mcvt/macro_fixtures.h"
#include "testing/testing.h"

namespace mcvt {
namespace {

using fixtures::kBanner;
using fixtures::macro_file;
using fixtures::Record;
using fixtures::word;
using fixtures::words;
using testing_support::bytes_equal;

// What a run gives back apart from its files: the returned success and what went to standard
// output. The files are looked up in the environment the test made, which outlives the run.
struct Outcome {
  bool ok;
  std::string console;
};

Outcome expand(dos::Env& env, const std::string& name) {
  // Console and session are made anew for each call, so the returned output belongs to this run
  // alone, even when a test expands twice in one environment. Messages of an expansion belong on
  // standard output; the check on standard error below holds for failed runs too.
  dos::StringConsole console;
  Session session{env, console};
  bool ok = expand_macro_file(session, name);
  EXPECT_EQ(console.err_text(), "");
  return {ok, console.out_text()};
}

// The text of one macro as expansion lays it out, with DOS line ends.
std::string block(const std::string& header, const std::string& lines) {
  // `lines` comes without its last line end: the first CRLF behind it closes the last line of
  // codes, the second makes the blank line after the macro. With empty `lines` the header is
  // followed by three CRLFs, which is what the cases without codes spell out.
  return header + "\r\n" + lines + "\r\n\r\n";
}

TEST(Expand, TheDemoMacroInBothVersions) {
  // The versions differ in the width of the name field, 11 bytes against 21, so taking the wrong
  // one would start the codes ten bytes off. The text itself does not tell which version it came
  // from.
  for (int version : {1, 2}) {
    dos::MemEnv env;
    env.put("demo.mac", macro_file(version, {{0, "demo", {'h', 'i', 257, 263}}}));
    Outcome o = expand(env, "demo.mac");
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.console, "writing demo.m...\n");
    EXPECT_TRUE(
        bytes_equal(kBanner + block("<macro=A><name=demo>", "hi<up><enter>"), *env.get("demo.m")));
    // Only the input and the text: the temporary file is gone.
    EXPECT_EQ(env.files().size(), 2u);
  }
}

TEST(Expand, RecordsAsTheyAreWritten) {
  // The zero word after the version in the third case is read as index 0, giving a nameless macro
  // A and no warning, since that is how a file without macros ends. Any other index in that place,
  // such as the 1 of the next case, begins a record that is then cut off and warned about.
  struct Case {
    const char* what;
    std::string mac;
    std::string text;  // after the banner
    bool cut = false;  // the file ends inside a record, and the user is told
  } cases[] = {
      {"version word alone", word(2), ""},
      {"version 1 alone", word(1), ""},
      // What a text without macros compiles to: the version and an end word.
      {"version and an end word", word(2) + word(0), "<macro=A><name=>\r\n\r\n\r\n"},
      {"another index at the end", word(2) + word(1), "<macro=B><name=>\r\n\r\n\r\n", true},
      {"a macro without codes", macro_file(2, {{1, "empty", {}}}),
       "<macro=B><name=empty>\r\n\r\n\r\n"},
      {"index 26", macro_file(2, {{26, "last", {'x'}}}), block("<macro=[><name=last>", "x")},
      {"codes without names leave nothing", macro_file(2, {{0, "n", {10, 'a', 13, 256, 330, 355}}}),
       block("<macro=A><name=n>", "a")},
      {"repeated names", macro_file(2, {{0, "r", {417, 418, 419, 420, 425}}}),
       block("<macro=A><name=r>", "<cut/append><copy/append><window edge toggle><up><pgdn>")},
      {"name with a '>'", macro_file(2, {{0, "a>b", {'q'}}}), block("<macro=A><name=a>b>", "q")},
      {"filler after the NUL is not name",
       word(2) + word(0) + fixtures::name_field("ab", 21, 'Z') + word('c') + word(0),
       block("<macro=A><name=ab>", "c")},
      {"a field without NUL is all name", word(1) + word(2) + "ABCDEFGHIJK" + word(0),
       "<macro=C><name=ABCDEFGHIJK>\r\n\r\n\r\n"},
      {"ends inside the name field", word(2) + word(3) + "pa", "<macro=D><name=pa>\r\n\r\n\r\n",
       true},
      {"ends after an odd byte",
       word(2) + word(4) + fixtures::name_field("o", 21) + word('k') + "\x01",
       block("<macro=E><name=o>", "k"), true},
      // Where the next record's index word would begin.
      {"a stray byte after the last record", macro_file(2, {{0, "s", {'s'}}}) + "\x07",
       block("<macro=A><name=s>", "s"), true},
      {"a stray byte after the version", word(2) + "\x07", "", true},
      {"ends without the end word", word(2) + word(5) + fixtures::name_field("w", 21) + word('w'),
       block("<macro=F><name=w>", "w"), true},
      {"two macros", macro_file(2, {{0, "one", {'1'}}, {25, "two", {'*', ' ', '<', '>'}}}),
       block("<macro=A><name=one>", "1") +
           block("<macro=Z><name=two>", "<*><space><left angle><right angle>")},
      {"version 1 fields", macro_file(1, {{0, "tenletters", {'a'}}, {1, "b", {'b'}}}),
       block("<macro=A><name=tenletters>", "a") + block("<macro=B><name=b>", "b")},
  };
  for (const auto& c : cases) {
    dos::MemEnv env;
    env.put("x.mac", c.mac);
    Outcome o = expand(env, "x.mac");
    // A file that is cut short still counts as converted: what could be read is written, and `cut`
    // adds just the warning line to the expected output.
    EXPECT_TRUE(o.ok) << c.what;
    EXPECT_EQ(o.console, std::string("writing x.m...\n") +
                             (c.cut ? "warning: file ends inside a macro record\n" : ""))
        << c.what;
    // An ASSERT, because the next check dereferences the result and must not be reached when no
    // text was written.
    ASSERT_TRUE(env.get("x.m")) << c.what;
    EXPECT_TRUE(bytes_equal(kBanner + c.text, *env.get("x.m"))) << c.what;
  }
}

// Thousands of records with few codes: nearly all of the text is record
// headers, so every kind of append must make room in the 64 KiB buffer
// that gathers the text, not only the command names.
TEST(Expand, ThousandsOfRecordsWithFewCodes) {
  std::vector<Record> records;
  std::string want = kBanner;
  for (int i = 0; i < 6000; ++i) {
    // The remainders give indexes 0 to 26, so letters 'A' to '[', and names of 0 to 20 characters,
    // the full range a version 2 field holds with its NUL.
    const int index = i % 27;
    const std::string name = std::string(static_cast<std::size_t>(i % 21), 'n');
    std::vector<int> codes;
    if (i % 3 == 1) codes = {'a' + i % 26};
    // This second test overrides the first, and the expected line below asks in the same order.
    // For i = 16 both hold (16 % 3 is 1, 16 % 7 is 2), and the record gets 257 and 'x', hence
    // "<up>x"; for i = 4 the first alone holds and the line is "e".
    if (i % 7 == 2) codes = {257, 'x'};
    records.push_back({index, name, codes});
    std::string lines = i % 7 == 2   ? "<up>x"
                        : i % 3 == 1 ? std::string(1, static_cast<char>('a' + i % 26))
                                     : "";
    want += "<macro=" + std::string(1, static_cast<char>('A' + index)) + "><name=" + name +
            ">\r\n" + lines + "\r\n\r\n";
  }
  dos::MemEnv env;
  env.put("many.mac", macro_file(2, records));
  Outcome o = expand(env, "many.mac");
  EXPECT_TRUE(o.ok);
  // Guards the test itself: should someone lower the record count, the text might no longer fill
  // the 64 KiB buffer more than three times, and the comparison below would prove little.
  ASSERT_GT(want.size(), 3u * 64 * 1024);
  EXPECT_TRUE(bytes_equal(want, *env.get("many.m")));
}

// A file past the reader's 1 MiB block: the second record's index, name
// and codes fall across the refill at each offset of a stretch around it,
// and must come out as if read in one piece.
TEST(Expand, RecordsAcrossTheFirstMegabyteComeWhole) {
  constexpr std::size_t kMiB = 1024 * 1024;
  // The second record starts at 27 + 2 * codes. That is 27 bytes before the 1 MiB mark for 524261,
  // between its second and third code; for 524274 the mark splits its index word, and for 524275
  // the first record's end word.
  for (std::size_t codes = 524261; codes <= 524275; ++codes) {
    // The second record starts after the version word and the first record.
    const std::size_t second = 2 + 2 + 21 + 2 * codes + 2;
    SCOPED_TRACE("second record at " + std::to_string(second) + ", its name from " +
                 std::to_string(second + 2));
    // These two checks keep the loop's range honest if a field size changes: the record must not
    // start more than one byte past the mark, and its index word, name field and three codes (2 +
    // 21 + 6 bytes) must reach beyond it.
    ASSERT_LE(second, kMiB + 1);
    ASSERT_GT(second + 2 + 21 + 6, kMiB);
    dos::MemEnv env;
    env.put("big.mac", macro_file(2, {{0, "first", std::vector<int>(codes, 'a')},
                                      {1, "second name", {'h', 'i', 257}}}));
    Outcome o = expand(env, "big.mac");
    EXPECT_TRUE(o.ok);
    const std::string text = *env.get("big.m");
    const std::string head = kBanner + "<macro=A><name=first>\r\n";
    ASSERT_TRUE(text.starts_with(head));
    const std::size_t second_at = text.find("<macro=B>");
    ASSERT_NE(second_at, std::string::npos);
    // The part after the header line holds only the codes and their line breaks, so the letters
    // 'a' in "macro" and "name" do not spoil the count. Count and character check together show
    // that no code was lost, doubled or garbled at the refill.
    const std::string first_codes = text.substr(head.size(), second_at - head.size());
    EXPECT_EQ(static_cast<std::size_t>(std::count(first_codes.begin(), first_codes.end(), 'a')),
              codes);
    EXPECT_EQ(first_codes.find_first_not_of("a\r\n"), std::string::npos);
    const std::string tail = "\r\n\r\n" + block("<macro=B><name=second name>", "hi<up>");
    EXPECT_TRUE(text.ends_with(tail))
        << testing_support::escape_bytes(text.substr(text.size() - 80));
  }
}

TEST(Expand, LinesWrapBeforeTheNameThatWouldPassColumn75) {
  auto text_of = [](const std::vector<int>& codes) {
    dos::MemEnv env;
    env.put("w.mac", macro_file(2, {{0, "w", codes}}));
    EXPECT_TRUE(expand(env, "w.mac").ok);
    // Cuts off the banner and the header line, so the results compared below begin with the first
    // code and end with the blank line after the macro.
    return env.get("w.m")->substr(kBanner.size() + std::string("<macro=A><name=w>\r\n").size());
  };
  // Ten names of 7 characters make 70; the eleventh would end at 77, so it goes to the next line
  // whole instead of being broken at the edge.
  std::vector<int> eleven_enters(11, 263);
  EXPECT_EQ(text_of(eleven_enters),
            "<enter><enter><enter><enter><enter><enter><enter><enter><enter><enter>\r\n"
            "<enter>\r\n\r\n");
  // 70 + 4 + 1 = 75 characters fit; one more does not. An empty name at the
  // edge moves nothing.
  std::vector<int> exactly(10, 263);
  exactly.insert(exactly.end(), {257, 'a', 10});
  std::string line75 = std::string() + "<enter><enter><enter><enter><enter><enter><enter><enter>" +
                       "<enter><enter><up>a";
  EXPECT_EQ(text_of(exactly), line75 + "\r\n\r\n");
  exactly.push_back('b');
  EXPECT_EQ(text_of(exactly), line75 + "\r\nb\r\n\r\n");
}

TEST(Expand, EveryLineIsFilledAsFarAsItGoes) {
  std::mt19937 rng(7);
  // Starts at 1 because a 0 among the codes would be read as the end word and close the macro
  // early. The engine has a fixed seed, but the numbers drawn from it may differ between standard
  // libraries; the checks below work for whatever codes come out.
  std::uniform_int_distribution<int> pick(1, kLastCommandCode);
  std::vector<int> codes(3000);
  for (int& c : codes) c = pick(rng);
  dos::MemEnv env;
  env.put("r.mac", macro_file(2, {{0, "r", codes}}));
  ASSERT_TRUE(expand(env, "r.mac").ok);
  std::string text = env.get("r.m")->substr(kBanner.size());
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Splits at each CRLF. The blank line closing the macro becomes an empty last entry, and the
  // header is entry 0, which is why the loop over the code lines starts at 1 and stops one short
  // of the end.
  for (std::size_t nl; (nl = text.find("\r\n", at)) != std::string::npos; at = nl + 2) {
    lines.push_back(text.substr(at, nl - at));
  }
  ASSERT_GE(lines.size(), 4u);
  ASSERT_EQ(lines.back(), "");
  std::string joined;
  std::size_t next_code = 0;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_LE(line.size(), 75u);
    joined += line;
    // Walk the codes that make up this line; the first one that is not on
    // it must not have fitted.
    std::size_t used = 0;
    // Codes without a name have size 0 and match anywhere, so the walk passes them even on a full
    // line. The size test comes first and keeps the comparison inside the line.
    while (next_code < codes.size() &&
           used + command_name(codes[next_code]).size() <= line.size() &&
           line.compare(used, command_name(codes[next_code]).size(),
                        command_name(codes[next_code])) == 0) {
      used += command_name(codes[next_code++]).size();
    }
    // The line must consist of the names of the next codes in order and nothing else; a wrong or
    // extra character stops the walk early.
    EXPECT_EQ(used, line.size());
    if (next_code < codes.size()) {
      EXPECT_GT(line.size() + command_name(codes[next_code]).size(), 75u) << line;
    }
  }
  EXPECT_EQ(next_code, codes.size());
}

TEST(Expand, OutputNameDropsTheLastTwoCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {{"default.mac", "default.m"}, {"x.mac.bak", "x.mac.b"}, {"dir/a.mac", "dir/a.m"}};
  // Two characters go whatever they are: "x.mac.bak" loses "ak", not its extension. The input
  // holds a version word alone, so the new text is just the banner and cannot be mistaken for the
  // old one.
  for (const auto& c : cases) {
    dos::MemEnv env;
    env.put(c.in, word(2));
    env.put(c.out, "old text");
    Outcome o = expand(env, c.in);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.console, "writing " + c.out + "...\n");
    EXPECT_EQ(env.get(c.out), kBanner);
  }
}

TEST(Expand, NamesAreFoundWhateverTheirCase) {
  dos::MemEnv env;
  env.put("DEFAULT.MAC", word(2));
  env.put("DEFAULT.M", "old text");
  Outcome o = expand(env, "default.mac");
  EXPECT_TRUE(o.ok);
  // The message uses the lowered name, yet the text replaces the existing DEFAULT.M under its own
  // spelling. The count of two files shows that no second default.m appeared beside it.
  EXPECT_EQ(o.console, "writing default.m...\n");
  EXPECT_EQ(env.get("DEFAULT.M"), kBanner);
  EXPECT_EQ(env.files().size(), 2u);
}

TEST(Expand, FailuresKeepTheOldText) {
  // Its bytes from offset 2 on are records without a version word. Behind version 0 they show that
  // the version alone gets a file refused, and the index -1 case uses the same cut to append a
  // second record.
  const std::string good = macro_file(2, {{0, "g", {'g'}}});
  struct Case {
    const char* what;
    std::string mac;
    std::string console;
  } cases[] = {
      {"empty file", "", "writing x.m...\ninvalid macro file format\n"},
      {"one byte", "\x02", "writing x.m...\ninvalid macro file format\n"},
      {"version 3", word(3), "writing x.m...\ninvalid macro file format\n"},
      {"version 0", word(0) + good.substr(2), "writing x.m...\ninvalid macro file format\n"},
      {"index 27", macro_file(2, {{27, "n", {'a'}}}), "writing x.m...\ninvalid macro index 27\n"},
      {"index -1 after a good macro", good + macro_file(2, {{-1, "n", {'a'}}}).substr(2),
       "writing x.m...\ninvalid macro index -1\n"},
      {"indexes outside the range, reported once",
       macro_file(2, {{26, "n", {'a'}}, {-32768, "m", {}}, {32767, "o", {}}, {27, "p", {}}}),
       "writing x.m...\ninvalid macro index -32768\n"},
      {"codes outside the table, reported once",
       macro_file(2, {{0, "n", {'a', 429, -5}}, {1, "m", {32767}}}),
       "writing x.m...\ninvalid command code 429\n"},
      {"a negative code", macro_file(2, {{0, "n", {-1}}}),
       "writing x.m...\ninvalid command code -1\n"},
  };
  for (const auto& c : cases) {
    dos::MemEnv env;
    env.put("x.mac", c.mac);
    env.put("x.m", "my edited macros");
    Outcome o = expand(env, "x.mac");
    EXPECT_FALSE(o.ok) << c.what;
    EXPECT_EQ(o.console, c.console) << c.what;
    EXPECT_EQ(env.get("x.m"), "my edited macros") << c.what;
    // Input and old text are the two files; a temporary file left after a failure would make
    // three.
    EXPECT_EQ(env.files().size(), 2u) << c.what;
  }
}

TEST(Expand, TheWholeFileIsReadAfterABadIndex) {
  // A bad code after the bad index is still found and told, and a bad
  // index after a bad code.
  dos::MemEnv env;
  // Each kind of error is told at its first occurrence, in the order found, so a file can give two
  // messages at most here: one for an index, one for a code.
  env.put("x.mac", macro_file(2, {{30, "n", {'a'}}, {0, "m", {500}}}));
  Outcome o = expand(env, "x.mac");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.console, "writing x.m...\ninvalid macro index 30\ninvalid command code 500\n");
  EXPECT_FALSE(env.get("x.m"));

  env.put("x.mac", macro_file(2, {{0, "n", {-7}}, {0, "m", {'a'}}, {28, "o", {}}}));
  o = expand(env, "x.mac");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.console, "writing x.m...\ninvalid command code -7\ninvalid macro index 28\n");
  EXPECT_FALSE(env.get("x.m"));
}

TEST(Expand, FilesThatCannotBeOpened) {
  {
    dos::MemEnv env;
    Outcome o = expand(env, "none.mac");
    EXPECT_FALSE(o.ok);
    // There is no "writing" line in either case of this test: it is printed once both files are
    // open, while the faults of the next test come after it.
    EXPECT_EQ(o.console, "could not open file for read\n");
    EXPECT_TRUE(env.files().empty());
  }
  {
    dos::MemEnv env;
    env.put("d.mac", word(2));
    env.add_directory("d.m");
    Outcome o = expand(env, "d.mac");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.console, "could not open file for write\n");
    EXPECT_EQ(env.files().size(), 1u);
  }
}

TEST(Expand, WriteReadAndRenameFaults) {
  // Enough text that it goes out in several blocks.
  std::vector<Record> records;
  // One set has 27 macros of 500 codes. The ten copies are joined into a single file, so each copy
  // after the first drops its version word.
  for (int i = 0; i < 27; ++i) records.push_back({i, "m", std::vector<int>(500, 263)});
  std::string big;
  for (int i = 0; i < 10; ++i) big += macro_file(2, records).substr(i ? 2 : 0);
  struct Case {
    const char* what;
    // Takes both environments because the faults are split between them: space, closes and reads
    // are set on the memory environment, renames and closes of the input on the wrapper.
    void (*setup)(dos::MemEnv&, fixtures::FaultEnv&);
    std::string message;
  } cases[] = {
      {"disk fills up", [](dos::MemEnv& m, fixtures::FaultEnv&) { m.set_space(100000); },
       "error writing to file\n"},
      {"disk full at the close", [](dos::MemEnv& m, fixtures::FaultEnv&) { m.set_space(20); },
       "error writing to file\n"},
      {"close fails", [](dos::MemEnv& m, fixtures::FaultEnv&) { m.fail_closes(true); },
       "error writing to file\n"},
      {"rename fails", [](dos::MemEnv&, fixtures::FaultEnv& f) { f.fail_renames = true; },
       "error writing to file\n"},
      {"read error", [](dos::MemEnv& m, fixtures::FaultEnv&) { m.fail_reads("x.mac", 5000); },
       "error reading file\n"},
      {"read error at once", [](dos::MemEnv& m, fixtures::FaultEnv&) { m.fail_reads("x.mac", 0); },
       "error reading file\n"},
      {"input close fails", [](dos::MemEnv&, fixtures::FaultEnv& f) { f.fail_read_closes = true; },
       "error reading file\n"},
  };
  for (const auto& c : cases) {
    dos::MemEnv mem;
    fixtures::FaultEnv env(mem);
    mem.put("x.mac", big);
    mem.put("x.m", "my edited macros");
    // The faults are set once both files are in place, and the checks below ask the inner
    // environment directly, past the wrapper.
    c.setup(mem, env);
    Outcome o = expand(env, "x.mac");
    EXPECT_FALSE(o.ok) << c.what;
    EXPECT_EQ(o.console, "writing x.m...\n" + c.message) << c.what;
    EXPECT_EQ(mem.get("x.m"), "my edited macros") << c.what;
    EXPECT_EQ(mem.files().size(), 2u) << c.what;
  }
}

}  // namespace
}  // namespace mcvt
