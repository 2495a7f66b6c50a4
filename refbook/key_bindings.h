// The editor's key bindings as DEFAULT.KEY holds them, and the key text
// that the manual prints for a command.
#ifndef REFBOOK_KEY_BINDINGS_H_
#define REFBOOK_KEY_BINDINGS_H_

#include <array>
#include <cstdint>
#include <string>

#include "dos/console.h"
#include "dos/env.h"

namespace refbook {

// The editor has 172 commands, codes 257 to 428; a command's index in the
// table is its code minus 257.
constexpr int command_count = 172;

struct KeyBindings {
  // Three key codes for each command, 0 where a slot binds no key; after the
  // command records comes the end record, whose first slot holds -1.
  std::array<std::array<std::int16_t, 3>, command_count + 1> records{};

  KeyBindings() { records[command_count][0] = -1; }
};

// Reads the key-binding file `name` into keys. False when the file cannot be
// opened or has no version 2 or 3; keys are then unchanged. The reasons and
// every failed read are reported on the console's standard output.
bool load_key_bindings(dos::Env& env, dos::Console& console, const std::string& name,
                       KeyBindings* keys);

// The key text of command `index`: one piece in angle brackets for each key
// bound to it, such as "<Ctrl A><Alt Gray Delete>". False, with an empty
// text, when the index is not one of a command.
bool format_command_keys(const KeyBindings& keys, int index, std::string* text);

}  // namespace refbook

#endif  // REFBOOK_KEY_BINDINGS_H_
