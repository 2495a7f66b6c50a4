#include "refbook/key_source.h"

#include <array>
#include <cstdint>
#include <vector>

#include "refbook/key_bindings.h"
#include "vocab/key_names.h"

namespace refbook {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void put_word(std::string* out, int value) {
  auto w = static_cast<std::uint16_t>(value);
  out->push_back(static_cast<char>(w & 0xFF));
  out->push_back(static_cast<char>(w >> 8));
}

bool parse_int(std::string_view word, int* value) {
  if (word.empty() || word.size() > 5) return false;
  int v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// Splits one source line into its words and its keys, the keys without
// their angle brackets. A key holds at least one character, so "<>>" is
// the key ">".
bool split_line(std::string_view line, std::string_view* word1, std::string_view* word2,
                std::vector<std::string_view>* keys, std::string* fault) {
  std::size_t i = 0;
  int words = 0;
  while (i < line.size()) {
    if (is_blank(line[i])) {
      ++i;
    } else if (line[i] == '#') {
      break;
    } else if (line[i] == '<') {
      std::size_t close = line.find('>', i + 2);
      if (close == std::string_view::npos) {
        *fault = "a key without its closing '>'";
        return false;
      }
      keys->push_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      std::size_t end = i;
      while (end < line.size() && !is_blank(line[end]) && line[end] != '<' && line[end] != '#') {
        ++end;
      }
      if (!keys->empty() || words == 2) {
        *fault = "unexpected '" + std::string(line.substr(i, end - i)) + "'";
        return false;
      }
      (words++ == 0 ? *word1 : *word2) = line.substr(i, end - i);
      i = end;
    }
  }
  return true;
}

}  // namespace

int key_code_of(std::string_view printed) {
  for (const vocab::KeyName& k : vocab::key_names) {
    if (k.code == -1) break;
    if (vocab::printed_name(k) == printed) return k.code;
  }
  if (printed.size() == 1 && printed[0] != '\0') return static_cast<unsigned char>(printed[0]);
  return 0;
}

bool compile_key_source(std::string_view source, std::string* key_file, std::string* error) {
  int version = 2;
  bool version_seen = false;
  bool any_binding = false;
  std::array<std::array<int, 3>, command_count> records{};
  std::array<bool, command_count> listed{};
  // A keystroke runs one command; the same key under two would be lost.
  std::array<int, 483> bound_to{};

  int number = 0;
  while (!source.empty()) {
    ++number;
    std::size_t nl = source.find('\n');
    std::string_view line = source.substr(0, nl);
    source.remove_prefix(nl == std::string_view::npos ? source.size() : nl + 1);

    std::string_view word1, word2;
    std::vector<std::string_view> keys;
    std::string fault;
    if (split_line(line, &word1, &word2, &keys, &fault)) {
      int value = 0;
      if (word1.empty() && keys.empty()) {
        continue;
      } else if (word1 == "version") {
        if (version_seen || any_binding) {
          fault = "the version must come once, before the bindings";
        } else if (!parse_int(word2, &value) || (value != 2 && value != 3) || !keys.empty()) {
          fault = "the version is 2 or 3";
        } else {
          version = value;
          version_seen = true;
        }
      } else if (!word2.empty() || !parse_int(word1, &value) || value < 257 ||
                 value >= 257 + command_count) {
        fault = "a binding begins with a command code from 257 to " +
                std::to_string(256 + command_count);
      } else if (keys.empty() || keys.size() > 3) {
        fault = "a command takes one to three keys";
      } else if (listed[static_cast<std::size_t>(value - 257)]) {
        fault = "command " + std::to_string(value) + " is bound twice";
      } else {
        auto index = static_cast<std::size_t>(value - 257);
        listed[index] = true;
        any_binding = true;
        for (std::size_t s = 0; s < keys.size() && fault.empty(); ++s) {
          int code = key_code_of(keys[s]);
          records[index][s] = code;
          if (code == 0) {
            fault = "no key prints as <" + std::string(keys[s]) + ">";
          } else if (bound_to[static_cast<std::size_t>(code)] != 0) {
            fault = "<" + std::string(keys[s]) + "> is bound to command " +
                    std::to_string(bound_to[static_cast<std::size_t>(code)]) + " already";
          } else {
            bound_to[static_cast<std::size_t>(code)] = value;
          }
        }
      }
    }
    if (!fault.empty()) {
      *error = "line " + std::to_string(number) + ": " + fault;
      return false;
    }
  }

  key_file->clear();
  put_word(key_file, version);
  for (const auto& record : records) {
    for (int code : record) put_word(key_file, code);
  }
  return true;
}

}  // namespace refbook
