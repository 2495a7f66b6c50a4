/*
 * Translates a text of key bindings into the binary key file and back. compile_key_source splits
 * each line into items and passes them to the reader for its first word; the readers check them
 * and collect the result in one KeySource, which is written out after the last line. The first
 * fault stops the work and is reported with its line number. list_key_file stops where
 * load_key_bindings would and lists what is left as "slots" and "bytes" lines, so that compiling
 * its text gives the same file.
 */
#include "refbook/key_source.h"

#include <array>
#include <cstdint>
#include <vector>

#include "refbook/key_bindings.h"
#include "vocab/commands.h"
#include "vocab/key_names.h"

namespace refbook {
namespace {

constexpr int kSlotsInFile = 3 * command_count;

// A carriage return counts as a blank, so lines that end in CR LF read like those that end in LF.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void put_word(std::string* out, int value) {
  // The cast wraps negative values, so -1 is written as FF FF.
  auto w = static_cast<std::uint16_t>(value);
  out->push_back(static_cast<char>(w & 0xFF));
  out->push_back(static_cast<char>(w >> 8));
}

int get_word(std::string_view bytes, std::size_t at) {
  // Without the unsigned casts a byte from 80 up could turn negative and spoil the other half of
  // the word. The caller makes sure that two bytes are there.
  auto lo = static_cast<unsigned char>(bytes[at]);
  auto hi = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
}

bool parse_int(std::string_view word, int* value) {
  // Five digits give at most 99999, so v cannot overflow. Signs are refused, and on failure *value
  // stays as it was.
  if (word.empty() || word.size() > 5) return false;
  int v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// A key by its number, as the file stores it: any 16-bit signed value,
// which a key name cannot always give (codes without a name, 0 for an
// unused slot, -1 for a slot the reader leaves alone).
bool parse_key_number(std::string_view word, int* value) {
  bool negative = !word.empty() && word.front() == '-';
  if (negative) word.remove_prefix(1);
  int v = 0;
  // The negative side reaches one further: -32768 is accepted and 32768 is not. A second minus
  // sign fails in parse_int.
  if (!parse_int(word, &v) || v > (negative ? 32768 : 32767)) return false;
  *value = negative ? -v : v;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A word of a line, or a key in angle brackets (brackets dropped).
struct Item {
  // A view into the source text, valid as long as that text is.
  std::string_view text;
  bool key;
};

// Splits one source line into its items. A key holds at least one
// character, so "<>>" is the key ">".
bool split_line(std::string_view line, std::vector<Item>* items, std::string* fault) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (is_blank(line[i])) {
      ++i;
    } else if (line[i] == '#') {
      break;
    } else if (line[i] == '<') {
      // The search starts after the key's first character, which may thus be '>' itself. A '#'
      // within the brackets belongs to the key and begins no comment.
      std::size_t close = line.find('>', i + 2);
      if (close == std::string_view::npos) {
        *fault = "a key without its closing '>'";
        return false;
      }
      items->push_back({line.substr(i + 1, close - i - 1), true});
      i = close + 1;
    } else {
      std::size_t end = i;
      // A word also ends at '<' or '#', so "257<F1>#x" is the word 257 and the key F1.
      while (end < line.size() && !is_blank(line[end]) && line[end] != '<' && line[end] != '#') {
        ++end;
      }
      items->push_back({line.substr(i, end - i), false});
      i = end;
    }
  }
  return true;
}

std::string unexpected(const Item& item) { return "unexpected '" + std::string(item.text) + "'"; }

// What the lines read so far make of the file.
struct KeySource {
  // Holds when the source has no version line.
  int version = 2;
  bool version_seen = false;
  bool any_binding = false;
  bool tail_begun = false;  // a "slots" or "bytes" line has been read
  bool slots_seen = false;
  // How many slots are written; a "slots" line lowers it for a file that ends early.
  int slots = kSlotsInFile;
  std::array<std::array<int, 3>, command_count> records{};
  std::array<int, command_count> keys_listed{};  // 0 for a command not listed
  std::string bytes;
};

std::string read_version(KeySource& src, const std::vector<Item>& items) {
  int value = 0;
  if (src.version_seen || src.any_binding || src.tail_begun) {
    return "the version must come once, before the bindings";
  }
  if (items.size() > 2 && !items[1].key && !items[2].key) return unexpected(items[2]);
  if (items.size() != 2 || items[1].key || !parse_int(items[1].text, &value) ||
      (value != 2 && value != 3)) {
    return "the version is 2 or 3";
  }
  src.version = value;
  src.version_seen = true;
  return {};
}

std::string read_binding(KeySource& src, const std::vector<Item>& items) {
  int command = 0;
  if (items[0].key || !parse_int(items[0].text, &command) || command < 257 ||
      command >= 257 + command_count) {
    return "a binding begins with a command code from 257 to " +
           std::to_string(256 + command_count);
  }
  for (std::size_t i = 1; i < items.size(); ++i) {
    int number;
    // The numbers are only checked here, so a stray word is reported before a wrong count of keys.
    if (!items[i].key && !parse_key_number(items[i].text, &number)) return unexpected(items[i]);
  }
  if (items.size() < 2 || items.size() > 4) return "a command takes one to three keys";
  auto index = static_cast<std::size_t>(command - 257);
  if (src.keys_listed[index] != 0) return "command " + std::to_string(command) + " is bound twice";
  if (src.tail_begun) return "the bindings come before 'slots' and 'bytes'";
  // From here on src changes. An unknown key name below leaves the command marked as listed, which
  // does no harm because the caller stops at the first fault.
  src.any_binding = true;
  src.keys_listed[index] = static_cast<int>(items.size() - 1);
  for (std::size_t s = 0; s + 1 < items.size(); ++s) {
    const Item& item = items[s + 1];
    int code = 0;
    if (!item.key) {
      parse_key_number(item.text, &code);
    } else if ((code = key_code_of(item.text)) == 0) {
      return "no key prints as <" + std::string(item.text) + ">";
    }
    src.records[index][s] = code;
  }
  return {};
}

std::string read_slots(KeySource& src, const std::vector<Item>& items) {
  int value = 0;
  if (items.size() > 2 && !items[1].key && !items[2].key) return unexpected(items[2]);
  if (items.size() != 2 || items[1].key || !parse_int(items[1].text, &value) ||
      value > kSlotsInFile) {
    return "'slots' takes a number from 0 to " + std::to_string(kSlotsInFile);
  }
  if (src.slots_seen || !src.bytes.empty()) return "'slots' comes once, before 'bytes'";
  for (int k = 0; k < command_count; ++k) {
    int listed = src.keys_listed[static_cast<std::size_t>(k)];
    // A command at index k with n keys needs 3 * k + n slots. Command 258 with two keys needs 5,
    // so "slots 4" is refused and "slots 5" is accepted.
    if (listed != 0 && 3 * k + listed > value) {
      return "the file ends after " + std::to_string(value) +
             " slots, before the keys of command " + std::to_string(257 + k);
    }
  }
  // With tail_begun set no binding can follow, so the check just made stays true.
  src.tail_begun = src.slots_seen = true;
  src.slots = value;
  return {};
}

std::string read_bytes(KeySource& src, const std::vector<Item>& items) {
  if (items.size() < 2) return "'bytes' takes bytes of two hex digits each";
  for (std::size_t i = 1; i < items.size(); ++i) {
    std::string_view t = items[i].text;
    if (items[i].key || t.size() != 2 || hex_digit(t[0]) < 0 || hex_digit(t[1]) < 0) {
      return "'bytes' takes bytes of two hex digits each";
    }
  }
  src.tail_begun = true;
  // Appends, so several "bytes" lines add up in their order.
  for (std::size_t i = 1; i < items.size(); ++i) {
    std::string_view t = items[i].text;
    src.bytes.push_back(static_cast<char>(hex_digit(t[0]) * 16 + hex_digit(t[1])));
  }
  return {};
}

// A key as the source writes it: by the name the manual prints where the
// key has one, by its number otherwise.
std::string key_text(int code) {
  if (const vocab::KeyName* key = vocab::find_key_name(code)) {
    return "<" + vocab::printed_name(*key) + ">";
  }
  return std::to_string(code);
}

}  // namespace

int key_code_of(std::string_view printed) {
  for (const vocab::KeyName& k : vocab::key_names) {
    // A code of -1 marks the end of the name table.
    if (k.code == -1) break;
    // Compared in its two parts, so that no name is built for the test.
    std::string_view word = vocab::modifier_word(k.name.front());
    // Where the first character of a name stands for a modifier, it prints as a word and is
    // dropped from the rest. The lengths are compared first, so a longer text that merely begins
    // alike does not match.
    std::string_view rest = word.empty() ? k.name : k.name.substr(1);
    if (printed.size() == word.size() + rest.size() && printed.substr(0, word.size()) == word &&
        printed.substr(word.size()) == rest) {
      return k.code;
    }
  }
  // A single character that no name matched stands for its own byte value, 1 to 255. 0 is left to
  // mean that there is no such key.
  if (printed.size() == 1 && printed[0] != '\0') return static_cast<unsigned char>(printed[0]);
  return 0;
}

bool compile_key_source(std::string_view source, std::string* key_file, std::string* error) {
  KeySource src;
  int number = 0;
  while (!source.empty()) {
    ++number;
    std::size_t nl = source.find('\n');
    std::string_view line = source.substr(0, nl);
    source.remove_prefix(nl == std::string_view::npos ? source.size() : nl + 1);

    std::vector<Item> items;
    std::string fault;
    // Lines with no items, blank or comment, are skipped but still counted in the line number.
    if (split_line(line, &items, &fault) && !items.empty()) {
      // A line that begins with a key gets an empty word and goes to read_binding, which refuses
      // it; "<version>" is thus no version line.
      std::string_view word = items[0].key ? std::string_view() : items[0].text;
      if (word == "version") {
        fault = read_version(src, items);
      } else if (word == "slots") {
        fault = read_slots(src, items);
      } else if (word == "bytes") {
        fault = read_bytes(src, items);
      } else {
        fault = read_binding(src, items);
      }
    }
    if (!fault.empty()) {
      *error = "line " + std::to_string(number) + ": " + fault;
      return false;
    }
  }

  // Cleared only after the whole source is accepted, so a fault leaves *key_file as it was.
  key_file->clear();
  put_word(key_file, src.version);
  for (int slot = 0; slot < src.slots; ++slot) {
    put_word(key_file, src.records[static_cast<std::size_t>(slot / 3)][slot % 3]);
  }
  *key_file += src.bytes;
  return true;
}

bool list_key_file(std::string_view key_file, std::string* source, std::string* error) {
  source->clear();
  if (key_file.size() < 2) {
    *error = "not a key-binding file: it holds fewer than two bytes";
    return false;
  }
  int version = get_word(key_file, 0);
  if (version != 2 && version != 3) {
    *error = "not a key-binding file: its version is " + std::to_string(version) +
             ", where refbook reads 2 or 3";
    return false;
  }
  *source = "version " + std::to_string(version) + "\n";
  // The slots as refbook reads them: up to the end of the table, or to the
  // record that ends in -1, or to the last whole word of a shorter file.
  // Whatever follows is listed byte by byte, so that the source gives the
  // same file back.
  std::size_t at = 2;
  int slots = 0;
  for (int k = 0; k < command_count; ++k) {
    std::array<int, 3> record{};
    int held = 0;
    // A lone last byte is no word and is left for the "bytes" lines.
    while (held < 3 && at + 2 <= key_file.size()) {
      record[static_cast<std::size_t>(held++)] = get_word(key_file, at);
      at += 2;
    }
    slots += held;
    // Trailing zeros are not shown, since compiling fills unnamed slots with 0: {315, 0, 0} lists
    // one key, {0, 315, 0} lists 0 and the key, and a record of zeros gets no line.
    int shown = held;
    while (shown > 0 && record[static_cast<std::size_t>(shown - 1)] == 0) --shown;
    if (shown > 0) {
      std::string line = std::to_string(257 + k) + " ";
      for (int s = 0; s < shown; ++s) line += " " + key_text(record[static_cast<std::size_t>(s)]);
      std::string_view name = vocab::command_name(257 + k);
      if (name.size() > 2) line += "   # " + std::string(name.substr(1, name.size() - 2));
      *source += line + "\n";
    }
    if (held < 3 || record[2] == -1) break;
  }
  // The full table is what compiling assumes, so the line is needed only for a shorter one. It
  // also keeps the zero slots that were not shown.
  if (slots != kSlotsInFile) *source += "slots " + std::to_string(slots) + "\n";
  constexpr char kHex[] = "0123456789ABCDEF";
  // After a full table this begins at the end record: three words of -1 come out as six bytes FF.
  for (std::size_t i = at; i < key_file.size(); i += 16) {
    std::string line = "bytes";
    for (std::size_t j = i; j < key_file.size() && j < i + 16; ++j) {
      // Unsigned, so that both halves index kHex from 0 to 15.
      auto b = static_cast<unsigned char>(key_file[j]);
      line += ' ';
      line += kHex[b >> 4];
      line += kHex[b & 15];
    }
    *source += line + "\n";
  }
  return true;
}

}  // namespace refbook
