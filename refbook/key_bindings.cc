#include "refbook/key_bindings.h"

#include <memory>

#include "dos/stream.h"
#include "vocab/key_names.h"

namespace refbook {
namespace {

// Each slot is a little-endian word; 0xFFFF (-1) marks a slot that keeps
// what it holds, and a -1 in a record's last slot ends the file's records.
constexpr std::int16_t keep_slot = -1;

bool read_word(dos::Reader& in, std::int16_t* word) {
  unsigned char b[2];
  if (in.read(reinterpret_cast<char*>(b), 2) != 2) return false;
  *word = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | b[1] << 8));
  return true;
}

}  // namespace

bool load_key_bindings(dos::Env& env, dos::Console& console, const std::string& name,
                       KeyBindings* keys) {
  std::unique_ptr<dos::Reader> in = dos::open_reader(env, name, dos::Mode::binary);
  if (!in) {
    console.out("\nerror opening '" + name + "' for read\n");
    return false;
  }
  std::int16_t version = 0;
  // A file too short to hold a version has none that could be accepted.
  if (!read_word(*in, &version) || (version != 2 && version != 3)) {
    console.out(
        "\nuse KEYSETUP.EXE to convert old keyboard files\n(KEYSETUP.EXE is not part of these "
        "tools: tavro-mkkey SOURCE DEFAULT.KEY builds a key file from a text of the bindings)\n");
    in->close();  // read-only: nothing can be lost at its close
    return false;
  }
  // The stop test looks at the last code read in full; before the first one
  // there is nothing to stop on, and a short read (a lone last byte) never
  // counts as a code.
  bool last_was_end = false;
  for (int k = 0; keys->records[k][0] != -1 && !last_was_end; ++k) {
    for (std::int16_t& slot : keys->records[k]) {
      std::int16_t code;
      if (!read_word(*in, &code)) {
        console.out("\nerror during keyboard assignment\n");
        continue;
      }
      last_was_end = code == keep_slot;
      if (code != keep_slot) slot = code;
    }
  }
  in->close();
  return true;
}

bool format_command_keys(const KeyBindings& keys, int index, std::string* text) {
  text->clear();
  if (index < 0 || index >= command_count) return false;
  const auto& record = keys.records[static_cast<std::size_t>(index)];
  for (std::size_t slot = 0; slot < record.size(); ++slot) {
    int code = record[slot];
    // An empty first slot still prints (as "<menu>": the command is reached
    // from the menus); an empty later slot ends the list.
    if (code == 0 && slot > 0) break;
    // The indent and unindent commands are shown by the key that the editor
    // reserves for them, whatever the slot holds.
    if (index == 10) code = 32;
    if (index == 11) code = 9;
    if (index == 12) code = 8;
    if (const vocab::KeyName* key = vocab::find_key_name(code)) {
      *text += '<';
      *text += vocab::printed_name(*key);
      *text += '>';
    } else if (code >= 1 && code <= 255) {
      *text += '<';
      *text += static_cast<char>(code);
      *text += '>';
    } else {
      *text += "<menu>";
    }
  }
  return true;
}

}  // namespace refbook
