// Expansion and compilation are each other's inverse on the files the
// editor writes, except for what the text form cannot hold. These tests try
// that on many random files.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/mem_env.h"
#include "mcvt/commands.h"
#include "mcvt/compile.h"
#include "mcvt/expand.h"
#include "mcvt/macro_fixtures.h"
#include "testing/testing.h"

namespace mcvt {
namespace {

using fixtures::Record;
using testing_support::bytes_equal;

struct Converted {
  bool ok;
  std::string console;
  std::optional<std::string> output;
};

Converted expand_bytes(const std::string& mac) {
  dos::MemEnv env;
  env.put("r.mac", mac);
  dos::StringConsole console;
  Session session{env, console};
  bool ok = expand_macro_file(session, "r.mac");
  return {ok, console.out_text(), env.get("r.m")};
}

Converted compile_bytes(const std::string& text) {
  dos::MemEnv env;
  env.put("r.m", text);
  dos::StringConsole console;
  Session session{env, console};
  bool ok = compile_macro_text(session, "r.m");
  return {ok, console.out_text(), env.get("r.mac")};
}

class Random {
 public:
  explicit Random(unsigned seed) : rng_(seed) {}
  int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return range(1, 100) <= percent; }

 private:
  std::mt19937 rng_;
};

// A name the text form carries unchanged: no ">" (it would end the name
// token) and no LF (a text file writes it as CR LF).
std::string random_name(Random& r, int longest) {
  std::string name;
  for (int n = r.range(0, longest); n > 0; --n) {
    int b = r.range(1, 255);
    if (b == '>' || b == '\n') b = 'n';
    name += static_cast<char>(b);
  }
  return name;
}

// What compiling the text brings back of a code: nothing for a code
// without a name, the first code of a repeated name.
std::optional<int> code_read_back(int code) {
  if (command_name(code).empty()) return std::nullopt;
  return find_command(command_name(code));
}

TEST(RoundTrip, ExpandThenCompileGivesTheFileBack) {
  Random r(20240601);
  int compiled = 0, refused = 0;
  for (int trial = 0; trial < 400; ++trial) {
    int version = r.range(1, 2);
    std::size_t field = version == 1 ? 11 : 21;
    std::string mac = fixtures::word(version);
    std::vector<Record> want;
    std::string refusal;
    int records = r.range(0, r.chance(10) ? 30 : 26);
    for (int i = 0; i < records; ++i) {
      Record rec{r.range(0, 26), random_name(r, static_cast<int>(field) - 1), {}};
      int codes = r.range(0, r.chance(5) ? 700 : 60);
      std::vector<int> back;
      for (int k = 0; k < codes; ++k) {
        int code = r.chance(3) ? r.range(417, 425) : r.range(1, kLastCommandCode);
        rec.codes.push_back(code);
        if (auto b = code_read_back(code)) back.push_back(*b);
      }
      // Filler after the name's NUL is anything in the file, zeros after.
      char filler = static_cast<char>(r.chance(50) ? 0 : r.range(1, 255));
      mac += fixtures::word(rec.index) + fixtures::name_field(rec.name, field, filler);
      mac += fixtures::words(rec.codes) + fixtures::word(0);
      if (refusal.empty() && i >= 26 && !back.empty()) refusal = "too many macro definitions";
      if (refusal.empty() && back.size() > 501) refusal = "maximum macro length exceeded";
      want.push_back({rec.index, rec.name, back});
    }

    Converted text = expand_bytes(mac);
    ASSERT_TRUE(text.ok) << text.console;
    ASSERT_TRUE(text.output);
    Converted back = compile_bytes(*text.output);
    if (!refusal.empty()) {
      ++refused;
      EXPECT_FALSE(back.ok);
      EXPECT_NE(back.console.find(": " + refusal + "\n"), std::string::npos) << back.console;
      continue;
    }
    ++compiled;
    ASSERT_TRUE(back.ok) << back.console << testing_support::escape_bytes(*text.output);
    // A file without records comes back with the end word that every
    // compiled file has after its last item.
    std::string expected = want.empty() ? fixtures::words({2, 0}) : fixtures::macro_file(2, want);
    ASSERT_TRUE(bytes_equal(expected, *back.output)) << "trial " << trial;
  }
  // Both kinds of file were met.
  EXPECT_GT(compiled, 300);
  EXPECT_GT(refused, 10);
}

TEST(RoundTrip, ANameHoldingARightAngleDoesNotComeBack) {
  Converted text = expand_bytes(fixtures::macro_file(2, {{0, "a>b", {'q'}}}));
  ASSERT_TRUE(text.ok);
  Converted back = compile_bytes(*text.output);
  EXPECT_FALSE(back.ok);
  EXPECT_EQ(back.console, "writing r.mac...\nLine 7: unrecognized command: >\n");
}

// Macro text as a user may type it: comments, any white space, names
// written with or without space between them, any name of the table.
std::string random_text(Random& r) {
  static const char* const kSpace[] = {" ", "\t", "\r\n", "\n", "\f", "  ", "\r\n\r\n"};
  auto space = [&] { return std::string(kSpace[r.range(0, 6)]); };
  std::string text;
  if (r.chance(50)) text += "* my macros\r\n*\r\n";
  // At least one macro: a text with none compiles to the version word and
  // an end word, which reads back as a macro 'A' without a name.
  for (int m = r.range(1, 26); m > 0; --m) {
    text += "<macro=";
    text += static_cast<char>('A' + r.range(0, 26));
    text += ">";
    if (r.chance(30)) text += space();
    std::string name = random_name(r, 20);
    if (r.chance(5)) name.insert(name.begin() + r.range(0, static_cast<int>(name.size())), '\0');
    text += "<name=" + name + ">" + space();
    for (int k = r.range(0, r.chance(5) ? 501 : 80); k > 0; --k) {
      int code;
      do code = r.range(0, kLastCommandCode);
      while (command_name(code).empty());
      text += command_name(code);
      if (r.chance(20)) text += space();
      if (r.chance(2)) text += "* a note\r\n";
    }
    text += space();
  }
  return text;
}

TEST(RoundTrip, CompileExpandCompileIsAFixpoint) {
  Random r(77);
  for (int trial = 0; trial < 300; ++trial) {
    std::string text = random_text(r);
    Converted first = compile_bytes(text);
    ASSERT_TRUE(first.ok) << first.console << testing_support::escape_bytes(text);
    Converted expanded = expand_bytes(*first.output);
    ASSERT_TRUE(expanded.ok) << expanded.console;
    Converted second = compile_bytes(*expanded.output);
    ASSERT_TRUE(second.ok) << second.console;
    ASSERT_TRUE(bytes_equal(*first.output, *second.output)) << "trial " << trial;
    // And the text that expansion writes is its own fixpoint.
    Converted again = expand_bytes(*second.output);
    ASSERT_TRUE(bytes_equal(*expanded.output, *again.output)) << "trial " << trial;
  }
}

}  // namespace
}  // namespace mcvt
