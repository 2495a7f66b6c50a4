/*
 * Checks how a key file's bytes become the table of key codes, and how a table record becomes the
 * printed key text. The loading tests build a file image with words, put it in an in-memory
 * environment, and compare the result, the console text and the records that load leaves in a
 * Loaded. Generated codes differ from slot to slot, so a shifted or skipped word shows up as a
 * wrong record. The formatting tests need no file: they fill one record of a fresh table and
 * compare the text.
 */
#include "refbook/key_bindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/mem_env.h"

namespace refbook {
namespace {

using Record = std::array<std::int16_t, 3>;

constexpr const char* opening_failed = "\nerror opening 'DEFAULT.KEY' for read\n";
constexpr const char* old_format =
    "\nuse KEYSETUP.EXE to convert old keyboard files\n(KEYSETUP.EXE is not part of these tools: "
    "tavro-mkkey SOURCE DEFAULT.KEY builds a key file from a text of the bindings)\n";
constexpr const char* slot_failed = "\nerror during keyboard assignment\n";

// The bytes of a key file: each value as a little-endian word.
std::string words(const std::vector<int>& values) {
  // Masking after the shift gives negative values their two's complement bytes, so -1 becomes FF
  // FF and 300 (0x012C) becomes 2C 01.
  std::string out;
  for (int v : values) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  }
  return out;
}

// Version 2 and `count` records whose codes are all different and never -1.
std::vector<int> counted_records(int count, int version = 2) {
  std::vector<int> v{version};
  for (int k = 0; k < count; ++k) {
    // Codes run on from 1000 without a gap: record 2 holds 1006, 1007 and 1008, and 200 records
    // end at 1599.
    for (int s = 0; s < 3; ++s) v.push_back(1000 + 3 * k + s);
  }
  return v;
}

// Must use the same formula as counted_records, since the tests compare loaded records against it.
Record counted(int k) {
  return {static_cast<std::int16_t>(1000 + 3 * k), static_cast<std::int16_t>(1001 + 3 * k),
          static_cast<std::int16_t>(1002 + 3 * k)};
}

int count_of(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

struct Loaded {
  bool result;
  KeyBindings keys;
  dos::StringConsole console;
};

void load(dos::MemEnv& env, Loaded* got) {
  got->result = load_key_bindings(env, got->console, "DEFAULT.KEY", &got->keys);
  EXPECT_EQ(got->console.err_text(), "");  // the loader speaks on standard output only
}

// Version 768 is stored as 00 03, which a reader with the bytes swapped would take for 3 and
// accept. The single byte 02 is refused because a version needs a whole word.
TEST(LoadKeyBindings, RefusedFilesLeaveTheTableEmpty) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::string message;
  } cases[] = {
      {"no file", std::nullopt, opening_failed},
      {"empty file", std::string(), old_format},
      {"one byte", std::string("\x02", 1), old_format},
      {"version 1", words({1, 300, 301, 302}), old_format},
      {"version 768", std::string("\x00\x03", 2) + words({300, 301, 302}), old_format},
      {"version -1", words({-1, 300}), old_format},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dos::MemEnv env;
    // Without a put the name does not exist, which is how the first case makes the open fail.
    if (c.file) env.put("DEFAULT.KEY", *c.file);
    Loaded got;
    load(env, &got);
    EXPECT_FALSE(got.result);
    EXPECT_EQ(got.console.out_text(), c.message);
    EXPECT_EQ(got.keys.records, KeyBindings().records);
  }
}

TEST(LoadKeyBindings, FindsTheFileWhateverItsLetterCase) {
  dos::MemEnv env;
  env.put("default.key", words({3, 315, 0, 0}));
  Loaded got;
  load(env, &got);
  EXPECT_TRUE(got.result);
  EXPECT_EQ(got.keys.records[0], (Record{315, 0, 0}));
}

// Each slot that cannot be read gives one message, and loading goes on to the next slot. A file
// with only a version therefore gives 172 * 3 = 516 messages, and one with 10 records gives 162 *
// 3 = 486. A failed read leaves the last full code in force for the stop test: after 5, -1 and a
// lone byte there is one message, and the records end there.
TEST(LoadKeyBindings, ReadsUpToTheEndRecordOrTheFirstClosingMinusOne) {
  struct Case {
    const char* what;
    std::string file;
    int messages;
    int records_read;  // records that come out as counted_records wrote them
    std::vector<std::pair<int, Record>> also;
  } cases[] = {
      {"172 records and an end record",
       words(counted_records(172)) + words({-1, -1, -1}) + words({7, 7, 7}),
       0,
       172,
       {}},
      {"200 records, none ending in -1", words(counted_records(200)), 0, 172, {}},
      {"10 records, then the end of the file", words(counted_records(10)), 486, 10, {}},
      {"-1 leaves a slot alone; a closing -1 ends the records",
       words({2, -1, 5, 6, 7, 8, -1, 9, 9, 9}),
       0,
       0,
       {{0, {0, 5, 6}}, {1, {7, 8, 0}}, {2, {0, 0, 0}}}},
      {"0 is stored like any code",
       words({2, 0, 315, 0}) + words(counted_records(171)).substr(2),
       0,
       0,
       {{0, {0, 315, 0}}, {1, counted(0)}, {171, counted(170)}}},
      {"nothing after the version", words({2}), 516, 0, {}},
      {"a lone last byte is a failed read", words(counted_records(10)) + "\x05", 486, 10, {}},
      {"a lone byte after a -1 does not hide it",
       words({2, 5, -1}) + "\x05",
       1,
       0,
       {{0, {5, 0, 0}}, {1, {0, 0, 0}}}},
      {"a lone byte is no -1 either", words({2, 5, 6}) + "\xFF", 1 + 171 * 3, 0, {{0, {5, 6, 0}}}},
      {"the end of the file within a record that had a -1",
       words({2, 4, 4, 4, -1}),
       2,
       0,
       {{0, {4, 4, 4}}, {1, {0, 0, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dos::MemEnv env;
    env.put("DEFAULT.KEY", c.file);
    Loaded got;
    load(env, &got);
    EXPECT_TRUE(got.result);
    EXPECT_EQ(count_of(got.console.out_text(), slot_failed), c.messages);
    // Equal sizes prove that the output holds these messages and nothing else.
    EXPECT_EQ(got.console.out_text().size(), c.messages * std::string(slot_failed).size());
    for (int k = 0; k < c.records_read; ++k) ASSERT_EQ(got.keys.records[k], counted(k)) << k;
    // Cases that list their own expected records skip this check, as their remaining slots need
    // not be 0.
    for (int k = c.records_read; k < command_count && c.also.empty(); ++k) {
      ASSERT_EQ(got.keys.records[k], (Record{0, 0, 0})) << k;
    }
    for (const auto& [k, want] : c.also) EXPECT_EQ(got.keys.records[k], want) << k;
    // The loader stops at this mark when no -1 in the file ends the records, so a file of 200
    // records must not overwrite it.
    EXPECT_EQ(got.keys.records[command_count][0], -1);
  }
}

TEST(LoadKeyBindings, VersionThreeReadsLikeVersionTwo) {
  dos::MemEnv env2, env3;
  env2.put("DEFAULT.KEY", words(counted_records(172, 2)));
  env3.put("DEFAULT.KEY", words(counted_records(172, 3)));
  Loaded got2, got3;
  load(env2, &got2);
  load(env3, &got3);
  EXPECT_TRUE(got2.result);
  EXPECT_TRUE(got3.result);
  EXPECT_EQ(got2.keys.records, got3.keys.records);
  // Equal tables alone would also pass if both loads had stored nothing.
  EXPECT_EQ(got3.keys.records[171], counted(171));
}

TEST(LoadKeyBindings, AReadErrorCountsLikeTheEndOfTheFile) {
  dos::MemEnv env;
  env.put("DEFAULT.KEY", words(counted_records(172)));
  env.fail_reads("DEFAULT.KEY", 2 + 6 * 3 + 2);  // the version, 3 records and one code
  Loaded got;
  load(env, &got);
  EXPECT_TRUE(got.result);
  // The 22 readable bytes hold the version and 10 codes, so 506 of the 516 slots fail.
  EXPECT_EQ(count_of(got.console.out_text(), slot_failed), 172 * 3 - 10);
  EXPECT_EQ(got.keys.records[2], counted(2));
  EXPECT_EQ(got.keys.records[3], (Record{counted(3)[0], 0, 0}));
}

std::string key_text(const Record& slots, int index = 0) {
  KeyBindings keys;
  keys.records[static_cast<std::size_t>(index)] = slots;
  // The old text must be gone afterwards, since the formatter clears its output before adding to
  // it.
  std::string text = "stale";
  EXPECT_TRUE(format_command_keys(keys, index, &text));
  return text;
}

// A 0 in the first slot prints as <menu>, but in a later slot it ends the list, so {315, 0, 316}
// never reaches 316. Codes with no key name print as their character from 1 to 255 and as <menu>
// otherwise, as -2 does.
TEST(FormatCommandKeys, PrintsOnePieceForEachShownSlot) {
  struct Case {
    Record slots;
    const char* want;
  } cases[] = {
      {{315, 0, 316}, "<F1>"},
      {{0, 0, 0}, "<menu>"},
      {{0, 360, 0}, "<menu><Alt F1>"},
      {{65, 423, 419}, "<A><Ctrl A><Alt Gray Delete>"},
      {{332, 475, 410}, "<[5]><Shift [5]><menu>"},
      {{256, 10, 259}, "<menu><Ctrl Enter><Ctrl @>"},
      {{271, 454, 0}, "<Shift Tab><[*]>"},
      {{-2, 0, 5}, "<menu>"},
      {{418, 419, 418}, "<Alt Gray Insert><Alt Gray Delete><Alt Gray Insert>"},
      {{299, 450, 1}, "<Alt \\><Ctrl \\><\x01>"},
      {{255, 483, 9}, "<\xFF><menu><Tab>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_text(c.slots), c.want) << c.slots[0] << " " << c.slots[1] << " " << c.slots[2];
  }
}

// The slots still decide how many pieces appear, because the test for an empty later slot comes
// before the code is replaced. At index 10, {315, 316, 0} gives two pieces; at index 12, {0, 0,
// 420} gives one. Indexes 9 and 13 show that the neighbours keep their own codes.
TEST(FormatCommandKeys, IndentCommandsShowTheirOwnKey) {
  struct Case {
    int index;
    Record slots;
    const char* want;
  } cases[] = {
      {10, {0, 0, 0}, "<Space>"},     {10, {315, 316, 0}, "<Space><Space>"},
      {11, {0, 0, 0}, "<Tab>"},       {11, {5, 6, 7}, "<Tab><Tab><Tab>"},
      {12, {0, 0, 0}, "<Backspace>"}, {12, {0, 0, 420}, "<Backspace>"},
      {9, {0, 0, 0}, "<menu>"},       {13, {32, 0, 0}, "<Space>"},
  };
  for (const auto& c : cases) EXPECT_EQ(key_text(c.slots, c.index), c.want) << c.index;
}

TEST(FormatCommandKeys, IndexOutsideTheCommandsGivesNothing) {
  KeyBindings keys;
  // An index is a command code minus 257, so -257 is what code 0 gives; 172 is the end record's
  // place, which is no command.
  for (int index : {-1, 172, -257, 32767}) {
    std::string text = "stale";
    EXPECT_FALSE(format_command_keys(keys, index, &text)) << index;
    EXPECT_EQ(text, "") << index;
  }
  std::string text;
  EXPECT_TRUE(format_command_keys(keys, 171, &text));
  EXPECT_EQ(text, "<menu>");
}

}  // namespace
}  // namespace refbook
