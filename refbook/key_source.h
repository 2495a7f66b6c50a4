// The readable source of a key-binding file, both ways: the project's way
// of making a DEFAULT.KEY without writing binary by hand, and of reading
// one made in the editor as text (see mkkey.cc, the program tavro-mkkey).
//
//   # a comment, to the end of the line (outside angle brackets)
//   version 2
//   257  <Up> <Ctrl E>          # command code, then up to three keys
//   300  0 <Ctrl End> 258       # a key by its number
//   slots 516                   # the file ends after this many key codes
//   bytes FF FF FF FF FF FF     # and then holds these bytes
//
// Keys are written as the manual prints them, a key name in angle brackets
// or the character a key delivers ("<a>", "<*>"), or by the number the file
// stores (0 for a slot that binds no key, -1 for one the reader skips).
// Commands that are not listed bind no key. "slots" and "bytes" come after
// the bindings; without them the file holds the version and 172 records
// of three key codes, and nothing after them.
#ifndef REFBOOK_KEY_SOURCE_H_
#define REFBOOK_KEY_SOURCE_H_

#include <string>
#include <string_view>

namespace refbook {

// The key code that prints as `printed` ("Alt Gray Insert", "F1", "a"), or
// 0 when no key does.
int key_code_of(std::string_view printed);

// Compiles the source into the bytes of a key-binding file. On a fault
// returns false with a message naming the line in *error.
bool compile_key_source(std::string_view source, std::string* key_file, std::string* error);

// The source of a key-binding file, which compile_key_source turns back into
// the same bytes: the version line, then one line for each command that has
// a key code other than 0, in code order, with the command's name as a
// comment, then "slots" and "bytes" where the file is not the version and
// 172 records alone. False, with the reason in *error, for bytes that
// refbook does not read as key bindings (fewer than two, or a version other
// than 2 or 3).
bool list_key_file(std::string_view key_file, std::string* source, std::string* error);

}  // namespace refbook

#endif  // REFBOOK_KEY_SOURCE_H_
