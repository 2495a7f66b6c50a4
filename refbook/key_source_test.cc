/*
 * Compiles key-binding sources given as strings and compares the bytes, or the error text, with
 * values spelled out here. Key names are first checked on their own, from text to code and back.
 * The last test starts from files on disk: it compiles the sample's source, compares the result
 * with the committed key file, then loads it through an in-memory environment and matches the
 * printed keys with the source text. No state passes from one test to another.
 */
#include "refbook/key_source.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "dos/mem_env.h"
#include "refbook/key_bindings.h"
#include "refbook/key_names.h"
#include "testing/testing.h"

namespace refbook {
namespace {

using testing_support::bytes_equal;

// A name must match whole, in case and in spacing: "alt q" and "Ctrl  A" with two spaces give 0,
// as do a modifier alone and two plain characters together.
TEST(KeyCodeOf, ReadsKeysAsTheManualPrintsThem) {
  struct Case {
    const char* printed;
    int code;
  } cases[] = {
      {"Alt Gray Insert", 418},
      {"F1", 315},
      {"a", 97},
      {"*", 42},
      {"Ctrl Enter", 10},
      {"Enter", 13},
      {"Shift [5]", 475},
      {"[5]", 332},
      {"Alt \\", 299},
      {"Space", 32},
      {"Shift Tab", 271},
      {"Alt", 0},
      {"alt q", 0},
      {"", 0},
      {"ab", 0},
      {"Ctrl  A", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(key_code_of(c.printed), c.code) << c.printed;
}

TEST(KeyCodeOf, EveryPrintedKeyReadsBackAsItsCode) {
  for (int code = 1; code <= 482; ++code) {
    // Codes up to 255 must all read back, named or not; above that, a code without a name is
    // passed over.
    if (code > 255 && !find_key_name(code)) continue;
    KeyBindings keys;
    keys.records[0][0] = static_cast<std::int16_t>(code);
    std::string text;
    ASSERT_TRUE(format_command_keys(keys, 0, &text));
    // Takes off the angle brackets: "<F1>" has four characters, so two are kept from position 1,
    // and "F1" must give 315 again.
    EXPECT_EQ(key_code_of(text.substr(1, text.size() - 2)), code) << text;
  }
}

// Each value becomes 16 bits, low byte first, as the key file stores them: 328 is 0x0148 and gives
// the bytes 48 01.
std::string words(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  }
  return out;
}

TEST(CompileKeySource, WritesAllRecordsAfterTheVersion) {
  std::string file, error;
  // The source mixes line ends, an empty line, a tab and keys with no space between them. "<>>"
  // and "<#>" show that the closing bracket and the comment sign are ordinary keys inside
  // brackets.
  ASSERT_TRUE(
      compile_key_source("# bindings\n"
                         "version 3\r\n"
                         "\n"
                         "  257 <Up><Ctrl E>   # up\n"
                         "428\t<>> <#> <Alt Gray Delete>\n",
                         &file, &error))
      << error;
  // Record 0 belongs to command 257, and its unused third slot is 0. The loop adds the 170 empty
  // records 1 to 170, then command 428 fills record 171, which makes 2 + 172 * 6 = 1034 bytes.
  std::string want = words({3, 328, 427, 0});
  for (int k = 1; k < 171; ++k) want += words({0, 0, 0});
  want += words({'>', '#', 419});
  EXPECT_TRUE(bytes_equal(want, file));

  // An empty source is no fault: it gives a file of full size with version 2 as the default.
  ASSERT_TRUE(compile_key_source("", &file, &error));
  EXPECT_EQ(file.size(), 2u + 172 * 6);
  EXPECT_EQ(file.substr(0, 2), words({2}));
}

TEST(CompileKeySource, NamesTheLineOfAFault) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"257 <Up>\n258 <Bogus>\n", "line 2: no key prints as <Bogus>"},
      {"256 <Up>\n", "line 1: a binding begins with a command code from 257 to 428"},
      {"429 <Up>\n", "line 1: a binding begins with a command code from 257 to 428"},
      {"up <Up>\n", "line 1: a binding begins with a command code from 257 to 428"},
      {"257\n", "line 1: a command takes one to three keys"},
      {"257 <a> <b> <c> <d>\n", "line 1: a command takes one to three keys"},
      {"257 <a>\n\n257 <b>\n", "line 3: command 257 is bound twice"},
      {"257 <a>\n258 <b> <a>\n", "line 2: <a> is bound to command 257 already"},
      {"257 <a>\nversion 2\n", "line 2: the version must come once, before the bindings"},
      {"version 2\nversion 3\n", "line 2: the version must come once, before the bindings"},
      {"version 4\n", "line 1: the version is 2 or 3"},
      {"version\n", "line 1: the version is 2 or 3"},
      {"257 <Up\n", "line 1: a key without its closing '>'"},
      {"257 <Up> more\n", "line 1: unexpected 'more'"},
      // The first thing wrong is told, not a rule that a later word breaks.
      {"version 2\n257 258 x\n", "line 2: unexpected 'x'"},
  };
  for (const auto& c : cases) {
    std::string file, error;
    EXPECT_FALSE(compile_key_source(c.source, &file, &error)) << c.source;
    EXPECT_EQ(error, c.error) << c.source;
  }
}

TEST(SampleKeyFile, IsBuiltFromItsSource) {
  namespace fs = std::filesystem;
  fs::path dir = SAMPLE_DIR;
  std::optional<std::string> source = testing_support::read_file(dir / "default-keys.txt");
  std::optional<std::string> committed = testing_support::read_file(dir / "DEFAULT.KEY");
  ASSERT_TRUE(source && committed);
  std::string file, error;
  ASSERT_TRUE(compile_key_source(*source, &file, &error)) << error;
  EXPECT_TRUE(bytes_equal(file, *committed)) << "rebuild DEFAULT.KEY with tavro-mkkey";

  // Every command of the source shows in the manual with the keys listed
  // for it (the three indent commands show their own key instead).
  dos::MemEnv env;
  env.put("DEFAULT.KEY", file);
  dos::StringConsole console;
  KeyBindings keys;
  ASSERT_TRUE(load_key_bindings(env, console, "DEFAULT.KEY", &keys));
  EXPECT_EQ(console.out_text(), "");
  // Picks out the lines that begin with a command code followed by a key in brackets. Comments,
  // the version line and bindings whose first key is a number do not match and are not checked.
  std::regex binding(R"(^(\d+)\s+((?:<[^>]+>\s*)+))");
  std::istringstream lines(*source);
  int checked = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, binding)) continue;
    int index = std::stoi(m[1]) - 257;
    if (index >= 10 && index <= 12) continue;
    // Drops the space between keys and after the last one, as the manual prints them: "<Up> <Ctrl
    // E>  " becomes "<Up><Ctrl E>". The space inside a key name stays.
    std::string want = std::regex_replace(m[2].str(), std::regex(R"(>\s*(<|$))"), ">$1");
    std::string text;
    ASSERT_TRUE(format_command_keys(keys, index, &text));
    EXPECT_EQ(text, want) << line;
    ++checked;
  }
  // Without this the test would pass even if the pattern matched no line at all.
  EXPECT_GT(checked, 40);
}

}  // namespace
}  // namespace refbook
