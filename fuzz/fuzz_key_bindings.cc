// refbook's reader of DEFAULT.KEY, on any bytes, followed by the key text of
// every command index and of the two indexes just outside the table.
//
// What must hold whatever the file holds:
// - a file shorter than two bytes, or of a version other than 2 and 3, is
//   refused with its one message and leaves the table all 0;
// - the end record keeps its -1, and no command slot ever holds -1;
// - each slot holds 0 or the word stored at its own place in the file
//   (record k, slot s at byte 2 + 6k + 2s): the reading never shifts;
// - the table and the number of failed-read messages are exactly those of
//   the stop rule, modelled here on its own: records are read in order,
//   three words each, until the end record or until a record's reading
//   ends with the word -1 as the last one read in full; -1 keeps a slot as
//   it was, and every slot read after the file's end fails once;
// - versions 2 and 3 give the same table and the same messages;
// - every key text is one to three pieces in angle brackets, at most 51
//   characters, and indexes -1 and 172 give false and the empty text;
// - tavro-mkkey's listing of the file is refused exactly where the reader
//   refuses the file, and otherwise compiles back into the same bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/console.h"
#include "dos/mem_env.h"
#include "fuzz/fuzz_support.h"
#include "refbook/key_bindings.h"
#include "refbook/key_source.h"

namespace {

using fuzz::show;
using refbook::command_count;
using refbook::KeyBindings;

constexpr std::string_view kRefused =
    "\nuse KEYSETUP.EXE to convert old keyboard files\n(KEYSETUP.EXE is not part of these tools: "
    "tavro-mkkey SOURCE DEFAULT.KEY builds a key file from a text of the bindings)\n";
constexpr std::string_view kFailedRead = "\nerror during keyboard assignment\n";

struct Loaded {
  bool ok;
  KeyBindings keys;
  std::string out;
};

Loaded load(const std::string& file) {
  dos::MemEnv env;
  env.put("DEFAULT.KEY", file);
  dos::StringConsole console;
  Loaded l{false, KeyBindings{}, {}};
  l.ok = refbook::load_key_bindings(env, console, "DEFAULT.KEY", &l.keys);
  FUZZ_CHECK(console.err_text().empty(), "standard error: " + show(console.err_text()));
  l.out = console.out_text();
  return l;
}

std::int16_t word_at(const std::string& file, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(
      static_cast<unsigned char>(file[at]) | static_cast<unsigned char>(file[at + 1]) << 8));
}

struct Model {
  KeyBindings keys;
  std::size_t failed_reads = 0;
};

// The loading as its rule says, over the words after the version.
FUZZ_NO_COVERAGE Model model_load(const std::string& file) {
  Model m;
  const std::size_t words = (file.size() - 2) / 2;
  bool last_was_end = false;
  for (std::size_t k = 0; k < static_cast<std::size_t>(command_count) && !last_was_end; ++k) {
    for (std::size_t s = 0; s < 3; ++s) {
      const std::size_t w = 3 * k + s;
      if (w >= words) {
        ++m.failed_reads;
        continue;
      }
      const std::int16_t code = word_at(file, 2 + 2 * w);
      last_was_end = code == -1;
      if (code != -1) m.keys.records[k][s] = code;
    }
  }
  return m;
}

void check_key_text(const std::string& text, int index) {
  FUZZ_CHECK(!text.empty() && text.size() <= 51,
             "index " + std::to_string(index) + ": " + show(text));
  int pieces = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    FUZZ_CHECK(text[i] == '<', "index " + std::to_string(index) + ": " + show(text));
    // A piece for the character '>' is "<>>", so the closing bracket is the
    // first '>' after at least one character.
    std::size_t close = text.find('>', i + 2);
    FUZZ_CHECK(close != std::string::npos, "index " + std::to_string(index) + ": " + show(text));
    i = close + 1;
    ++pieces;
  }
  FUZZ_CHECK(pieces >= 1 && pieces <= 3, "index " + std::to_string(index) + ": " + show(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  Loaded l = load(file);

  const KeyBindings empty;
  const bool acceptable = size >= 2 && (word_at(file, 0) == 2 || word_at(file, 0) == 3);
  FUZZ_CHECK(l.ok == acceptable, "result " + std::to_string(l.ok) + " for " + show(file, 16));
  if (!acceptable) {
    FUZZ_CHECK(l.out == kRefused, show(l.out));
    FUZZ_CHECK(l.keys.records == empty.records, "a refused file changed the table");
  } else {
    // Only whole copies of the failed-read message, at most one per slot.
    std::string_view out = l.out;
    std::size_t failed = 0;
    while (out.substr(0, kFailedRead.size()) == kFailedRead) {
      out.remove_prefix(kFailedRead.size());
      ++failed;
    }
    FUZZ_CHECK(out.empty(), "unexpected console output: " + show(l.out));
    const Model want = model_load(file);
    FUZZ_CHECK(failed == want.failed_reads,
               std::to_string(failed) + " failed reads, not " + std::to_string(want.failed_reads));
    FUZZ_CHECK(l.keys.records == want.keys.records, "the table is not the one the stop rule gives");

    // The same records under the other accepted version read the same.
    std::string other = file;
    other[0] = word_at(file, 0) == 2 ? '\x03' : '\x02';
    Loaded l2 = load(other);
    FUZZ_CHECK(l2.ok && l2.out == l.out && l2.keys.records == l.keys.records,
               "versions 2 and 3 read differently");
  }

  FUZZ_CHECK(l.keys.records[command_count][0] == -1, "the end record lost its marker");
  for (int k = 0; k < command_count; ++k) {
    for (std::size_t s = 0; s < 3; ++s) {
      std::int16_t v = l.keys.records[static_cast<std::size_t>(k)][s];
      FUZZ_CHECK(v != -1, "record " + std::to_string(k) + " holds -1");
      if (v == 0) continue;
      std::size_t at = 2 + 6 * static_cast<std::size_t>(k) + 2 * s;
      FUZZ_CHECK(at + 2 <= size && word_at(file, at) == v,
                 "record " + std::to_string(k) + " slot " + std::to_string(s) + " holds " +
                     std::to_string(v) + ", not the word at offset " + std::to_string(at));
    }
  }

  std::string text = "left over";
  for (int index : {-1, command_count}) {
    FUZZ_CHECK(!refbook::format_command_keys(l.keys, index, &text) && text.empty(),
               "index " + std::to_string(index) + " gave " + show(text));
  }
  for (int index = 0; index < command_count; ++index) {
    FUZZ_CHECK(refbook::format_command_keys(l.keys, index, &text),
               "index " + std::to_string(index));
    check_key_text(text, index);
  }

  std::string source, error, back;
  const bool listed = refbook::list_key_file(file, &source, &error);
  FUZZ_CHECK(listed == acceptable, "listing " + std::to_string(listed) + ": " + error);
  if (listed) {
    FUZZ_CHECK(refbook::compile_key_source(source, &back, &error),
               "the listing does not compile: " + error + "\n" + source);
    FUZZ_CHECK(back == file, "the listing builds another file: " + show(back, 16) + "\n" + source);
  }
  return 0;
}
