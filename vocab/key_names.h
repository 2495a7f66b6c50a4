// The printed names of the editor's key codes, as the key-binding file
// stores them and the manual shows them.
#ifndef VOCAB_KEY_NAMES_H_
#define VOCAB_KEY_NAMES_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vocab {

struct KeyName {
  std::string_view name;  // may begin with a modifier character: # Alt, $ Ctrl, % Shift
  std::int16_t code;
};

// The 195 named keys, then the end entry (empty name, code -1). No code
// occurs twice, so the order of the entries does not matter to a lookup.
extern const std::array<KeyName, 196> key_names;

// The entry that names the code, or nullptr when the code has no name.
const KeyName* find_key_name(int code);

// The word a modifier character is printed as ("Alt ", "Ctrl ", "Shift "),
// or the empty text when c is not a modifier character.
std::string_view modifier_word(char c);

// The name as the manual prints it, its modifier character spelt out
// ("#Gray Insert" is "Alt Gray Insert").
std::string printed_name(const KeyName& key);

}  // namespace vocab

#endif  // VOCAB_KEY_NAMES_H_
