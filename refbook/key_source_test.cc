#include "refbook/key_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dos/mem_env.h"
#include "refbook/key_bindings.h"
#include "testing/testing.h"
#include "vocab/key_names.h"

namespace refbook {
namespace {

using testing_support::bytes_equal;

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
    if (code > 255 && !vocab::find_key_name(code)) continue;
    KeyBindings keys;
    keys.records[0][0] = static_cast<std::int16_t>(code);
    std::string text;
    ASSERT_TRUE(format_command_keys(keys, 0, &text));
    EXPECT_EQ(key_code_of(text.substr(1, text.size() - 2)), code) << text;
  }
}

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
  ASSERT_TRUE(
      compile_key_source("# bindings\n"
                         "version 3\r\n"
                         "\n"
                         "  257 <Up><Ctrl E>   # up\n"
                         "428\t<>> <#> <Alt Gray Delete>\n",
                         &file, &error))
      << error;
  std::string want = words({3, 328, 427, 0});
  for (int k = 1; k < 171; ++k) want += words({0, 0, 0});
  want += words({'>', '#', 419});
  EXPECT_TRUE(bytes_equal(want, file));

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
      {"257 <a>\nversion 2\n", "line 2: the version must come once, before the bindings"},
      {"version 2\nversion 3\n", "line 2: the version must come once, before the bindings"},
      {"version 4\n", "line 1: the version is 2 or 3"},
      {"version\n", "line 1: the version is 2 or 3"},
      {"257 <Up\n", "line 1: a key without its closing '>'"},
      {"257 <Up> more\n", "line 1: unexpected 'more'"},
      {"version 2\n257 258 x\n", "line 2: unexpected 'x'"},
      {"version 2 3\n", "line 1: unexpected '3'"},
      {"257 32768\n", "line 1: unexpected '32768'"},
      {"257 -32769\n", "line 1: unexpected '-32769'"},
      {"257 1 2 3 4\n", "line 1: a command takes one to three keys"},
      {"slots 517\n", "line 1: 'slots' takes a number from 0 to 516"},
      {"slots -1\n", "line 1: 'slots' takes a number from 0 to 516"},
      {"slots\n", "line 1: 'slots' takes a number from 0 to 516"},
      {"slots 3 4\n", "line 1: unexpected '4'"},
      {"slots 6\nslots 6\n", "line 2: 'slots' comes once, before 'bytes'"},
      {"bytes 00\nslots 6\n", "line 2: 'slots' comes once, before 'bytes'"},
      {"258 <Up> 0 <F1>\nslots 5\n",
       "line 2: the file ends after 5 slots, before the keys of command 258"},
      {"slots 6\n257 <Up>\n", "line 2: the bindings come before 'slots' and 'bytes'"},
      {"bytes 00\n257 <Up>\n", "line 2: the bindings come before 'slots' and 'bytes'"},
      {"bytes 00\nversion 2\n", "line 2: the version must come once, before the bindings"},
      {"bytes\n", "line 1: 'bytes' takes bytes of two hex digits each"},
      {"bytes 0\n", "line 1: 'bytes' takes bytes of two hex digits each"},
      {"bytes 0G\n", "line 1: 'bytes' takes bytes of two hex digits each"},
      {"bytes 100\n", "line 1: 'bytes' takes bytes of two hex digits each"},
      {"bytes <FF>\n", "line 1: 'bytes' takes bytes of two hex digits each"},
  };
  for (const auto& c : cases) {
    std::string file, error;
    EXPECT_FALSE(compile_key_source(c.source, &file, &error)) << c.source;
    EXPECT_EQ(error, c.error) << c.source;
  }
}

// What the editor itself writes, and tavro-mkkey refused before it could
// read its files back: a key under several commands, keys by number, and
// a file that is not 172 records long.
TEST(CompileKeySource, ReadsWhatFilesMadeInTheEditorHold) {
  std::string file, error;
  ASSERT_TRUE(
      compile_key_source("257 <a> 315\n258 <b> <a> -1\n259 0 0 -32768\n260 32767\n", &file, &error))
      << error;
  std::string want = words({2, 'a', 315, 0, 'b', 'a', -1, 0, 0, -32768, 32767, 0, 0});
  want.resize(2 + 172 * 6);
  EXPECT_TRUE(bytes_equal(want, file));

  ASSERT_TRUE(compile_key_source("version 3\n258 <F1> <F2>\nslots 5\n", &file, &error)) << error;
  EXPECT_TRUE(bytes_equal(words({3, 0, 0, 0, 315, 316}), file));
  ASSERT_TRUE(compile_key_source("slots 0\nbytes 01 fF\nbytes 1A\n", &file, &error)) << error;
  EXPECT_TRUE(bytes_equal(words({2}) + "\x01\xFF\x1A", file));
  ASSERT_TRUE(compile_key_source("bytes FF FF\n", &file, &error)) << error;
  EXPECT_EQ(file.size(), 2u + 172 * 6 + 2);
  EXPECT_EQ(file.substr(file.size() - 2), words({-1}));
}

TEST(ListKeyFile, WritesTheSourceOfWhatTheFileStores) {
  std::string full = words({3, 328, 427, 0, 0, 315, 0});
  full.resize(2 + 172 * 6);
  full.replace(2 + 6 * 73, 6, words({0, 0, 258}));     // 330, no name, a code without one
  full.replace(2 + 6 * 171, 6, words({-1, -2, 419}));  // 428, the last record
  struct Case {
    const char* what;
    std::string file;
    std::string source;
  } cases[] = {
      {"a full file", full,
       "version 3\n"
       "257  <Up> <Ctrl E>   # up\n"
       "258  0 <F1>   # down\n"
       "330  0 0 258\n"
       "428  -1 -2 <Alt Gray Delete>   # time\n"},
      {"the version alone", words({2}), "version 2\nslots 0\n"},
      {"a file that ends inside a record", words({2, 0, 0, 0, 97, 32}) + "\x07",
       "version 2\n258  97 <Space>   # down\nslots 5\nbytes 07\n"},
      {"a record that ends in -1 ends the records",
       words({2, 13, 0, -1, 315, 316, 317, 0}) + "\xAB",
       "version 2\n257  <Enter> 0 -1   # up\nslots 3\nbytes 3B 01 3C 01 3D 01 00 00 AB\n"},
      {"bytes after the last record", full + std::string(17, '\xFF'),
       "version 3\n"
       "257  <Up> <Ctrl E>   # up\n"
       "258  0 <F1>   # down\n"
       "330  0 0 258\n"
       "428  -1 -2 <Alt Gray Delete>   # time\n"
       "bytes FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n"
       "bytes FF\n"},
  };
  for (const auto& c : cases) {
    std::string source, error, back;
    ASSERT_TRUE(list_key_file(c.file, &source, &error)) << c.what << ": " << error;
    EXPECT_EQ(source, c.source) << c.what;
    ASSERT_TRUE(compile_key_source(source, &back, &error)) << c.what << ": " << error;
    EXPECT_TRUE(bytes_equal(c.file, back)) << c.what;
  }
}

TEST(ListKeyFile, RefusesWhatRefbookDoesNotRead) {
  struct Case {
    std::string file;
    const char* error;
  } cases[] = {
      {"", "not a key-binding file: it holds fewer than two bytes"},
      {"\x02", "not a key-binding file: it holds fewer than two bytes"},
      {words({1, 328}), "not a key-binding file: its version is 1, where refbook reads 2 or 3"},
      {std::string("\x00\x03", 2),
       "not a key-binding file: its version is 768, where refbook reads 2 or 3"},
      {words({-1}), "not a key-binding file: its version is -1, where refbook reads 2 or 3"},
  };
  for (const auto& c : cases) {
    std::string source = "left over", error;
    EXPECT_FALSE(list_key_file(c.file, &source, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(source, "");
  }
}

// The round trip, file to source to file, for files of every shape that
// refbook reads: any key codes, named or not, both versions, files cut
// short anywhere, records that end the reading early, bytes after them.
TEST(ListKeyFile, EveryFileComesBackFromItsSource) {
  std::mt19937 rng(18);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto code = [&]() {
    switch (pick(0, 5)) {
      case 0:
      case 1:
        return 0;
      case 2:
        return -1;
      case 3:
        return static_cast<int>(vocab::key_names[static_cast<std::size_t>(pick(0, 194))].code);
      default:
        return pick(-32768, 32767);
    }
  };
  for (int round = 0; round < 3000; ++round) {
    std::string file = words({pick(2, 3)});
    int slots = pick(0, 3) == 0 ? pick(0, 516) : 516;
    for (int s = 0; s < slots; ++s) {
      // Mostly unbound, as real files are; now and then a record ends in -1.
      int c = pick(0, 3) == 0 ? code() : 0;
      if (s % 3 == 2 && pick(0, 40) == 0) c = -1;
      file += words({c});
    }
    int tail = pick(0, 2) == 0 ? pick(1, 40) : 0;
    for (int i = 0; i < tail; ++i) file += static_cast<char>(pick(0, 255));
    std::string source, error, back;
    ASSERT_TRUE(list_key_file(file, &source, &error)) << error;
    ASSERT_TRUE(compile_key_source(source, &back, &error)) << error << "\n" << source;
    ASSERT_TRUE(bytes_equal(file, back)) << source;
  }
}

// And source to file to source to file, for lists written by hand: keys
// by name and by number, in any order of commands.
TEST(ListKeyFile, FilesMadeFromListsComeBackFromTheirSource) {
  std::mt19937 rng(1818);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 500; ++round) {
    std::string list = pick(0, 1) ? "version 3\n" : "";
    std::vector<int> commands(172);
    for (int i = 0; i < 172; ++i) commands[static_cast<std::size_t>(i)] = 257 + i;
    std::shuffle(commands.begin(), commands.end(), rng);
    commands.resize(static_cast<std::size_t>(pick(0, 172)));
    for (int command : commands) {
      list += std::to_string(command);
      for (int k = pick(1, 3); k > 0; --k) {
        const vocab::KeyName& key = vocab::key_names[static_cast<std::size_t>(pick(0, 194))];
        list += pick(0, 3) == 0 ? " " + std::to_string(pick(-32768, 32767))
                                : " <" + vocab::printed_name(key) + ">";
      }
      list += "  # " + std::to_string(round) + "\n";
    }
    std::string file, source, back, error;
    ASSERT_TRUE(compile_key_source(list, &file, &error)) << error << "\n" << list;
    ASSERT_TRUE(list_key_file(file, &source, &error)) << error;
    ASSERT_TRUE(compile_key_source(source, &back, &error)) << error << "\n" << source;
    ASSERT_TRUE(bytes_equal(file, back)) << list;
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
  std::regex binding(R"(^(\d+)\s+((?:<[^>]+>\s*)+))");
  std::istringstream lines(*source);
  int checked = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, binding)) continue;
    int index = std::stoi(m[1]) - 257;
    if (index >= 10 && index <= 12) continue;
    std::string want = std::regex_replace(m[2].str(), std::regex(R"(>\s*(<|$))"), ">$1");
    std::string text;
    ASSERT_TRUE(format_command_keys(keys, index, &text));
    EXPECT_EQ(text, want) << line;
    ++checked;
  }
  EXPECT_GT(checked, 40);

  // Its listing builds it again, and holds each binding of the source.
  std::string listed, back;
  ASSERT_TRUE(list_key_file(*committed, &listed, &error)) << error;
  ASSERT_TRUE(compile_key_source(listed, &back, &error)) << error;
  EXPECT_TRUE(bytes_equal(*committed, back));
  EXPECT_NE(listed.find("\n257  <Up> <Ctrl E>   # up\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("\n377  <Ctrl PgUp> <Alt Gray Home>   # start of file\n"),
            std::string::npos)
      << listed;
}

}  // namespace
}  // namespace refbook
