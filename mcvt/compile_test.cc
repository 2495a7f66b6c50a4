/*
 * Runs the token reader and the macro text compiler on files held in memory and compares tokens,
 * console messages and output bytes with expected values. Small helpers do the repeated work: one
 * collects the reader's steps, one compiles a named text and captures its messages, and two more
 * expect either a finished macro file or a refusal that leaves the old one alone. Tables of cases
 * go through these helpers. The later tests make opening, reading, writing, closing or renaming
 * fail, and check that the old macros survive and no temporary file stays behind.
 */
#include "mcvt/compile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/mem_env.h"
#include "mcvt/fault_env.h"
#include "mcvt/macro_fixtures.h"
#include "testing/testing.h"

namespace mcvt {
namespace {

using fixtures::macro_file;
using fixtures::name_field;
using fixtures::Record;
using fixtures::word;
using fixtures::words;
using testing_support::bytes_equal;
using namespace std::string_literals;

// One result of read_macro_token: the code, and the token text and line
// counter after it.
struct Step {
  int result;
  std::string text;  // compared only for kUnknownToken
  std::int64_t line;

  // The text counts only for unknown tokens, since for the other results the code and the line say
  // it all; the tables below therefore leave it "" there.
  bool operator==(const Step& o) const {
    return result == o.result && line == o.line && (result != kUnknownToken || text == o.text);
  }
};

// gtest prints a Step through this when two vectors differ; the token text is escaped because the
// cases put control bytes, line ends and high bytes in it.
std::ostream& operator<<(std::ostream& os, const Step& s) {
  return os << "{" << s.result << ", \"" << testing_support::escape_bytes(s.text) << "\", "
            << s.line << "}";
}

std::vector<Step> tokens_of(const std::string& text) {
  dos::MemEnv env;
  env.put("t", text);
  // Binary mode, as in compile_macro_text: the cases below expect CR and Ctrl-Z to reach
  // read_macro_token as bytes of their own.
  auto reader = dos::open_reader(env, "t", dos::Mode::binary);
  MacroInput in{*reader};
  MacroToken token;
  std::vector<Step> steps;
  for (;;) {
    int got = read_macro_token(in, token);
    steps.push_back({got, got == kUnknownToken ? std::string(token.view()) : "", in.line});
    // The bound ends the loop if the reader should never report the end of the text; the overlong
    // vector then fails the comparison instead of hanging the test.
    if (got == kEndOfText || steps.size() > 1000) break;
  }
  return steps;
}

// Short forms that keep the tables narrow. The values are -1, -2 and -3, so they cannot be
// mistaken for the positive codes beside them, such as 104 for "h" or 257 for "<up>".
constexpr int E = kEndOfText;
constexpr int U = kUnknownToken;
constexpr int S = kSkipped;

TEST(ReadMacroToken, SplitsTextIntoTokens) {
  // With "<" in front these make 30 bytes, exactly kTokenMax. If the 30th byte is not ">", the
  // token is cut there and the reader swallows one more byte, so the cases differ in what that
  // byte is.
  const std::string x29(29, 'x');
  struct Case {
    const char* what;
    std::string text;
    std::vector<Step> want;
  } cases[] = {
      {"empty", "", {{E, "", 1}}},
      {"no space needed",
       "hi<up><enter>",
       {{104, "", 1}, {105, "", 1}, {257, "", 1}, {263, "", 1}, {E, "", 1}}},
      {"white space bytes",
       std::string(" \t\r\n\f\0", 6) + "a",
       {{S, "", 1},
        {S, "", 1},
        {S, "", 1},
        {S, "", 2},
        {S, "", 2},
        {S, "", 2},
        {97, "", 2},
        {E, "", 2}}},
      {"comment to the line end",
       "* any <thing> here\r\nb",
       {{S, "", 1}, {S, "", 2}, {98, "", 2}, {E, "", 2}}},
      {"comment ended by LF", "*x\nb", {{S, "", 2}, {98, "", 2}, {E, "", 2}}},
      {"comment ended by NUL", std::string("*x\0b", 4), {{S, "", 1}, {98, "", 1}, {E, "", 1}}},
      {"comment at the end", "a*no end", {{97, "", 1}, {E, "", 1}}},
      {"bracketed token over a line end",
       "<up\n>\nx",
       {{U, "<up\n>", 1}, {S, "", 2}, {120, "", 2}, {E, "", 2}}},
      {"brackets hold anything", "<a *<b>", {{U, "<a *<b>", 1}, {E, "", 1}}},
      {"unfinished token", "a<ent", {{97, "", 1}, {E, "", 1}}},
      {"bare right angle", ">", {{U, ">", 1}, {E, "", 1}}},
      {"Ctrl-Z is a byte", "a\x1A", {{97, "", 1}, {U, "\x1A", 1}, {E, "", 1}}},
      {"high byte", "\xE9", {{U, "\xE9", 1}, {E, "", 1}}},
      {"30 characters whole",
       std::string("<").append(28, 'y').append(">a"),
       {{U, std::string("<").append(28, 'y').append(">"), 1}, {97, "", 1}, {E, "", 1}}},
      {"31 characters cut, its '>' dropped",
       "<" + x29 + ">a",
       {{U, "<" + x29, 1}, {97, "", 1}, {E, "", 1}}},
      {"the byte after a cut goes, LF or not",
       "<" + x29 + "\nb\nc",
       {{U, "<" + x29, 1}, {98, "", 1}, {S, "", 2}, {99, "", 2}, {E, "", 2}}},
      {"cut at the very end", "<" + x29, {{U, "<" + x29, 1}, {E, "", 1}}},
      {"cut, then the end", "<" + x29 + "z", {{U, "<" + x29, 1}, {E, "", 1}}},
      {"directives come back unknown",
       "<macro=A><name=demo>",
       {{U, "<macro=A>", 1}, {U, "<name=demo>", 1}, {E, "", 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.text), c.want) << c.what;
}

struct Outcome {
  bool ok;
  std::string console;
};

// Returns the result instead of judging it, so that tests of success and of failure can share it.
// The caller keeps the environment and can look at the files afterwards.
Outcome compile(dos::Env& env, const std::string& name) {
  dos::StringConsole console;
  Session session{env, console};
  bool ok = compile_macro_text(session, name);
  // Refusals and faults are reported on the normal output too, so any error text is a failure
  // whichever test is running.
  EXPECT_EQ(console.err_text(), "");
  return {ok, console.out_text()};
}

// Compiles text as x.m, expecting success; the macro file written.
std::string compiled(const std::string& text) {
  dos::MemEnv env;
  env.put("x.m", text);
  Outcome o = compile(env, "x.m");
  EXPECT_TRUE(o.ok) << o.console;
  EXPECT_EQ(o.console, "writing x.mac...\n");
  // The text and its macro file, nothing more: MCVT___.TMP must have been renamed, not copied.
  EXPECT_EQ(env.files().size(), 2u);
  // A missing macro file gives a readable mismatch in the caller's comparison rather than access
  // to an empty optional.
  return env.get("x.mac").value_or("(none)");
}

// The whole file, word by word: version 2, index 0 for A, the name field of 4 letters and 17
// zeros, the codes 104, 105, 257 and 263, and the end word 0. The CR LF pairs leave no trace.
TEST(Compile, TheDemoMacro) {
  EXPECT_TRUE(
      bytes_equal(words({2, 0}) + "demo" + std::string(17, '\0') + words({104, 105, 257, 263, 0}),
                  compiled("<macro=A><name=demo>\r\nhi<up><enter>\r\n")));
}

// Some cases rest on fixed positions in the token. In "<x<name=abc>" the name still starts at the
// seventh byte, which is the "e" of "name", hence "e=abc". The name of 24 makes a token of 31
// bytes: it is cut at 30, the ">" is lost with the cut, and the first 20 letters go into the
// field.
TEST(Compile, WritesWhatTheTextSays) {
  struct Case {
    const char* what;
    std::string text;
    // The complete macro file, so that a missing or surplus end word shows up as well as a wrong
    // code.
    std::string mac;
  } cases[] = {
      // Nothing to end, so no end word: it would read back as a macro.
      {"empty", "", words({2, 0})},
      {"comments and white space", "* one\r\n\t \f*two", words({2, 0})},
      {"only the first letter counts", "<macro=BC><name=b>",
       word(2) + word(1) + name_field("b", 21) + word(0)},
      {"'[' is the 27th letter", "<macro=[><name=z>",
       word(2) + word(26) + name_field("z", 21) + word(0)},
      {"a macro without commands", "<macro=A><name=a>\r\n\r\n",
       word(2) + word(0) + name_field("a", 21) + word(0)},
      {"two macros", "<macro=A><name=a>x<macro=B><name=b>y",
       word(2) + word(0) + name_field("a", 21) + words({'x', 0, 1}) + name_field("b", 21) +
           words({'y', 0})},
      {"repeated names give the first code", "<macro=A><name=r><cut/append><up><pgdn>",
       word(2) + word(0) + name_field("r", 21) + words({368, 257, 262, 0})},
      {"empty name", "<macro=A><name=>", word(2) + word(0) + name_field("", 21) + word(0)},
      {"name of 20", "<macro=A><name=abcdefghijklmnopqrst>",
       word(2) + word(0) + "abcdefghijklmnopqrst\0"s + word(0)},
      {"name of 24 is cut to 20", "<macro=A><name=abcdefghijklmnopqrstuvwx>",
       word(2) + word(0) + "abcdefghijklmnopqrst\0"s + word(0)},
      // "<name=" and 24 characters fill the token; "y" is dropped and "z"
      // is read as a command before ">" fails.
      {"name of 26 overruns the token", "<macro=A><name=abcdefghijklmnopqrstuvwxyz",
       word(2) + word(0) + "abcdefghijklmnopqrst\0"s + words({'z', 0})},
      {"NUL ends the name", "<macro=A><name=ab\0cd>"s,
       word(2) + word(0) + name_field("ab", 21) + word(0)},
      {"directive inside a token", "<macro=A><x<name=abc>",
       word(2) + word(0) + name_field("e=abc", 21) + word(0)},
  };
  for (const auto& c : cases) EXPECT_TRUE(bytes_equal(c.mac, compiled(c.text))) << c.what;
}

std::string codes_text(int n) {
  std::string text;
  // A line end follows each 20th x. It is skipped by the reader and uses up none of the macro's
  // codes, but it moves the line number in messages: 502 codes spread over 26 lines.
  for (int i = 0; i < n; ++i) text += (i % 20 == 19) ? "x\r\n" : "x";
  return text;
}

// The limit is tested before a code is stored: the 501st x is met with 500 counted and passes, the
// 502nd with 501 counted and is refused.
TEST(Compile, AMacroHoldsAtMost501Codes) {
  std::string head = "<macro=A><name=long>\r\n";
  EXPECT_TRUE(bytes_equal(
      word(2) + word(0) + name_field("long", 21) + words(std::vector<int>(501, 'x')) + word(0),
      compiled(head + codes_text(501))));
  // The count starts again at each macro.
  std::string two = head + codes_text(501) + "\r\n<macro=B><name=b>" + codes_text(501);
  // The version word, then for each macro its index, name field, 501 codes of 2 bytes and end
  // word: 2 + 1027 + 1027 = 2056 bytes.
  EXPECT_EQ(compiled(two).size(), 2 + 2 + 21 + 1002 + 2 + 2 + 21 + 1002 + 2u);

  dos::MemEnv env;
  env.put("x.m", head + codes_text(502) + "\r\nmore");
  Outcome o = compile(env, "x.m");
  EXPECT_FALSE(o.ok);
  // The 502nd code stands on the 26th line of codes, the 27th of the text.
  EXPECT_EQ(o.console, "writing x.mac...\nLine 27: maximum macro length exceeded\n");
}

// Record i gets index i, the name "m" and i, and a single x. Up to 26 records the indexes stand
// for A to Z; index 26 is "[".
std::vector<Record> macros_with_codes(int n) {
  std::vector<Record> records;
  for (int i = 0; i < n; ++i)
    records.push_back({i, std::string("m").append(std::to_string(i)), {'x'}});
  return records;
}

// Writes records as text in the order the compiler demands. Each record takes three line ends,
// which the line number expected below depends on.
std::string text_of(const std::vector<Record>& records) {
  std::string text;
  for (const auto& r : records) {
    text += "<macro="s + static_cast<char>('A' + r.index) + "><name=" + r.name + ">\r\n";
    // Holds only for codes that are a single character; one such as 257 would be cut to a
    // different byte.
    for (int c : r.codes) text += static_cast<char>(c);
    text += "\r\n\r\n";
  }
  return text;
}

// Expected bytes and text are made from the same records, so the two sides can differ only through
// the compiler.
TEST(Compile, OnlyTwentySixMacrosHoldCommands) {
  std::vector<Record> records = macros_with_codes(26);
  EXPECT_TRUE(bytes_equal(macro_file(2, records), compiled(text_of(records))));
  // A 27th macro is taken as long as it has no commands.
  records.push_back({26, "extra", {}});
  // The number of macros is looked at when a command arrives, not at the directive, which is why
  // an empty 27th macro passes.
  EXPECT_TRUE(bytes_equal(macro_file(2, records), compiled(text_of(records))));

  dos::MemEnv env;
  env.put("x.m", text_of(records) + "* a command for it\r\nq");
  Outcome o = compile(env, "x.m");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.console, "writing x.mac...\nLine 83: too many macro definitions\n");
}

TEST(Compile, CountersDoNotWrapAt16Bits) {
  {
    dos::MemEnv env;
    env.put("x.m", "<macro=A>\n" + std::string(70000, '\n') + "<ented>");
    Outcome o = compile(env, "x.m");
    EXPECT_EQ(o.console, "writing x.mac...\nLine 70002: unrecognized command: <ented>\n");
  }
  {
    // 65536 more macros than fit would bring a 16-bit count back to 27.
    std::string text;
    for (int i = 0; i < 65536 + 27; ++i) text += "<macro=A><name=>";
    dos::MemEnv env;
    env.put("x.m", text + "a");
    Outcome o = compile(env, "x.m");
    EXPECT_EQ(o.console, "writing x.mac...\nLine 1: too many macro definitions\n");
  }
}

// The text fails with the message at its first error, the text after it
// unread, and the old macro file stays as it was.
void expect_refused(const std::string& text, const std::string& message) {
  dos::MemEnv env;
  // The added text holds a second error, "<bad>". If the compiler went on after the first one,
  // another message would follow and the exact comparison would fail.
  env.put("x.m", text + "\r\nnever read: <bad>");
  env.put("x.mac", "old macros");
  Outcome o = compile(env, "x.m");
  EXPECT_FALSE(o.ok) << message;
  EXPECT_EQ(o.console, "writing x.mac...\n" + message + "\n");
  EXPECT_EQ(env.get("x.mac"), "old macros");
  // The text and the old macro file: the temporary file, already open when the text is refused,
  // must be gone.
  EXPECT_EQ(env.files().size(), 2u) << message;
}

TEST(Compile, StopsAtTheFirstUnknownToken) {
  const std::string head = "<macro=A><name=n>\r\n";
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {head + std::string(10, '\n') + "ab<ented>", "Line 12: unrecognized command: <ented>"},
      {">", "Line 1: unrecognized command: >"},
      {head + "ab\r\n\x1A", "Line 3: unrecognized command: \x1A"},
      {head + "<up\r\n>\r\n", "Line 2: unrecognized command: <up\r\n>"},
      {head + "<up\n\n><UP>", "Line 2: unrecognized command: <up\n\n>"},
      {"* <comment> >\r\n\r\n<Up>", "Line 3: unrecognized command: <Up>"},
      {std::string("<").append(29, 'w').append(">"),
       "Line 1: unrecognized command: <" + std::string(29, 'w')},
      {"<macro=A><name=" + std::string(25, 'n') + ">", "Line 1: unrecognized command: >"},
      {head + "\xE9", "Line 2: unrecognized command: \xE9"},
      {head + std::string("<up\0>", 5), "Line 2: unrecognized command: <up"},
      {head + "\x07", "Line 2: unrecognized command: \x07"},
  };
  for (const auto& c : cases) expect_refused(c.text, c.message);
}

// Each macro directive, then its name directive, then its commands:
// anything else is refused where it is met, before any limit is looked at,
// so that no file is written that expansion or the editor cannot read.
TEST(Compile, RefusesTextsOutOfLayout) {
  const std::string head = "<macro=A><name=n>\r\n";
  std::string many_macros;
  // One macro more than may hold commands, so that the last case would meet that limit at its q if
  // the missing name were not noticed first.
  for (int i = 0; i < 27; ++i) many_macros += "<macro=A><name=m>\r\n";
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"<macro=a><name=x>", "Line 1: invalid macro letter: <macro=a>"},
      {"<macro=@><name=x>", "Line 1: invalid macro letter: <macro=@>"},
      {"<macro=\\><name=x>", "Line 1: invalid macro letter: <macro=\\>"},
      {"<macro=><name=x>", "Line 1: invalid macro letter: <macro=>"},
      // The letter is the byte after "=" even where a NUL ends the text.
      {"<macro=\0A><name=x>"s, "Line 1: invalid macro letter: <macro="},
      {head + "x\r\n<macro=b>", "Line 3: invalid macro letter: <macro=b>"},
      {"ab<macro=A>", "Line 1: command outside a macro: a"},
      {"* comment\r\n<up><macro=A>", "Line 2: command outside a macro: <up>"},
      {"<macro=A>\r\nc", "Line 2: macro without a name: <macro=A>"},
      {"<macro=A>\r\n<macro=B><name=b>", "Line 2: macro without a name: <macro=A>"},
      {head + "x<macro=Bx>\r\n\r\n", "Line 5: macro without a name: <macro=Bx>"},
      {"<name=x><macro=A>", "Line 1: misplaced name: <name=x>"},
      {head + "<name=again>", "Line 2: misplaced name: <name=again>"},
      {head + "x\r\n<name=late>y", "Line 3: misplaced name: <name=late>"},
      // A token that is no name at all is reported as such wherever it is.
      {"<ented><macro=A>", "Line 1: unrecognized command: <ented>"},
      {"<macro=A>\r\n<ented>", "Line 2: unrecognized command: <ented>"},
      // The layout is checked before the limits.
      {"\r\n" + codes_text(502) + "<macro=A><name=late>", "Line 2: command outside a macro: x"},
      {head + codes_text(501) + "<name=x>", "Line 27: misplaced name: <name=x>"},
      {many_macros + "<macro=B>\r\nq", "Line 29: macro without a name: <macro=B>"},
  };
  for (const auto& c : cases) expect_refused(c.text, c.message);
  // The end of the text is where a name was awaited.
  dos::MemEnv env;
  env.put("x.m", head + "x<macro=B>\r\n\r\n");
  EXPECT_EQ(compile(env, "x.m").console,
            "writing x.mac...\nLine 4: macro without a name: <macro=B>\n");
  // No macro file existed before, and a refused text must not create one.
  EXPECT_EQ(env.files().size(), 1u);
}

// The stored names are in capitals and the name given is in small letters. The message keeps the
// name as given, while the old file's entry is the one replaced: a count of two files shows that
// no second macro file appeared beside it.
TEST(Compile, NamesAreFoundWhateverTheirCase) {
  dos::MemEnv env;
  env.put("DEFAULT.M", "<macro=A><name=d>z");
  env.put("DEFAULT.MAC", "old macros");
  Outcome o = compile(env, "default.m");
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.console, "writing default.mac...\n");
  EXPECT_EQ(env.get("DEFAULT.MAC"), word(2) + word(0) + name_field("d", 21) + words({'z', 0}));
  EXPECT_EQ(env.files().size(), 2u);
}

TEST(Compile, TheTemporaryFileIsMadeAfresh) {
  dos::MemEnv env;
  env.put("x.m", "<macro=A><name=>a");
  // In small letters, so clearing the old temporary file must find it whatever its case. If it
  // were missed, three files would remain.
  env.put("mcvt___.tmp", "left over from an earlier run");
  EXPECT_TRUE(compile(env, "x.m").ok);
  EXPECT_EQ(env.get("x.mac"), words({2, 0}) + name_field("", 21) + words({'a', 0}));
  EXPECT_EQ(env.files().size(), 2u);
}

// The temporary file is made beside the macro file, so that the rename
// never has to cross from one file system to another; a failed rename
// names it, and removes it: the old macros stay, and nothing else.
TEST(Compile, TheTemporaryFileLiesBesideTheMacroFile) {
  struct Case {
    std::string name;
    std::string temp;    // as the message names it
    std::string stored;  // as the MemEnv stores it
  } cases[] = {
      {"x.m", "MCVT___.TMP", "MCVT___.TMP"},
      {"sub/x.m", "sub/MCVT___.TMP", "sub/MCVT___.TMP"},
      {"sub\\deep\\x.m", "sub\\deep\\MCVT___.TMP", "sub/deep/MCVT___.TMP"},
      {"c:x.m", "c:MCVT___.TMP", "c:MCVT___.TMP"},
  };
  for (const auto& c : cases) {
    dos::MemEnv mem;
    // The compiler works through the environment that injects faults, while the test prepares and
    // inspects the files through the one beneath it.
    fixtures::FaultEnv env(mem);
    std::string input = c.name;
    // The in-memory files are stored under "/" paths, but the compiler gets the name with its
    // backslashes, which the message must repeat unchanged.
    std::replace(input.begin(), input.end(), '\\', '/');
    mem.put(input, "<macro=A><name=new>n");
    // A file of the same name in the current directory. When the macro file lies elsewhere, the
    // compiler must neither use it nor clear it away.
    if (c.stored != "MCVT___.TMP") mem.put("MCVT___.TMP", "not ours");
    env.fail_renames = true;
    Outcome o = compile(env, c.name);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.console,
              "writing " + c.name + "ac...\ncould not rename " + c.temp + " to " + c.name + "ac\n");
    EXPECT_FALSE(mem.get(c.stored)) << c.name;
    if (c.stored != "MCVT___.TMP") {
      EXPECT_EQ(mem.get("MCVT___.TMP"), "not ours") << c.name;
    }
  }
  // The same placement when the rename succeeds: the leftover in sub is replaced and the new
  // temporary file becomes sub/x.mac, leaving two files.
  dos::MemEnv env;
  env.put("sub/x.m", "<macro=A><name=new>n");
  env.put("sub/mcvt___.tmp", "left over");
  EXPECT_TRUE(compile(env, "sub/x.m").ok);
  EXPECT_EQ(env.get("sub/x.mac"), word(2) + word(0) + name_field("new", 21) + words({'n', 0}));
  EXPECT_EQ(env.files().size(), 2u);
}

TEST(Compile, FilesThatCannotBeOpened) {
  {
    dos::MemEnv env;
    Outcome o = compile(env, "none.m");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.console, "could not open file for read\n");
    // The text is opened before any output is made, so a missing one leaves no trace.
    EXPECT_TRUE(env.files().empty());
  }
  {
    dos::MemEnv env;
    env.put("x.m", "a");
    env.put("x.mac", "old macros");
    // A directory holding the temporary name makes the output impossible to open. The "a" in the
    // text would be refused if it were read, so the single message, without a "writing" line, also
    // shows that the compiler stopped before reading.
    env.add_directory("MCVT___.TMP");
    Outcome o = compile(env, "x.m");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.console, "could not open file for write\n");
    EXPECT_EQ(env.get("x.mac"), "old macros");
    EXPECT_EQ(env.files().size(), 2u);
  }
}

TEST(Compile, WriteAndReadFaultsKeepTheOldMacroFile) {
  std::string text;
  // Gives 14846 bytes of text and 26652 bytes of output. The output stays under the 64 KB flush
  // mark, so it goes out in a single write after the whole text has been read.
  for (int m = 0; m < 26; ++m) text += "<macro=A><name=big>" + codes_text(500) + "\r\n";
  struct Case {
    const char* what;
    // Takes both environments because some faults are set in one and some in the other. The
    // lambdas capture nothing, so they convert to this plain function pointer.
    void (*setup)(dos::MemEnv&, fixtures::FaultEnv&);
    std::string message;
  } cases[] = {
      {"disk fills up", [](dos::MemEnv& m, fixtures::FaultEnv&) { m.set_space(1000); },
       "error writing to file\n"},
      {"close fails", [](dos::MemEnv& m, fixtures::FaultEnv&) { m.fail_closes(true); },
       "error writing to file\n"},
      {"read error", [](dos::MemEnv& m, fixtures::FaultEnv&) { m.fail_reads("x.m", 3000); },
       "error reading file\n"},
      {"input close fails", [](dos::MemEnv&, fixtures::FaultEnv& f) { f.fail_read_closes = true; },
       "error reading file\n"},
  };
  // To the token reader a failed read looks like the end of the text. With the macro already
  // named, nothing in the layout would object, so without the separate check of the reader a
  // shortened macro file would replace the old one.
  for (const auto& c : cases) {
    dos::MemEnv mem;
    fixtures::FaultEnv env(mem);
    mem.put("x.m", text);
    mem.put("x.mac", "old macros");
    // The faults are set after both files are in place, so that they bear on the compiler's work
    // and not on the preparation.
    c.setup(mem, env);
    Outcome o = compile(env, "x.m");
    EXPECT_FALSE(o.ok) << c.what;
    EXPECT_EQ(o.console, "writing x.mac...\n" + c.message) << c.what;
    EXPECT_EQ(mem.get("x.mac"), "old macros") << c.what;
    EXPECT_EQ(mem.files().size(), 2u) << c.what;
  }
}

// Here the text compiles and the temporary file is complete; only the last step fails. The old
// macros survive because the compiler does not delete them before renaming.
TEST(Compile, AFailedRenameKeepsTheOldMacros) {
  dos::MemEnv mem;
  fixtures::FaultEnv env(mem);
  mem.put("x.m", "<macro=A><name=new>n");
  mem.put("x.mac", "old macros");
  env.fail_renames = true;
  Outcome o = compile(env, "x.m");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.console, "writing x.mac...\ncould not rename MCVT___.TMP to x.mac\n");
  EXPECT_EQ(mem.get("x.mac"), "old macros");
  EXPECT_EQ(mem.files().size(), 2u);
}

}  // namespace
}  // namespace mcvt
