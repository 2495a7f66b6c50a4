// The readable source of a key-binding file: the project's way of making a
// DEFAULT.KEY without writing binary by hand (see mkkey.cc, the program
// tavro-mkkey).
//
//   # a comment, to the end of the line (outside angle brackets)
//   version 2
//   257  <Up> <Ctrl E>          # command code, then up to three keys
//
// Keys are written as the manual prints them: a key name in angle brackets,
// or the character a key delivers ("<a>", "<*>"). Commands that are not
// listed bind no key.
#ifndef REFBOOK_KEY_SOURCE_H_
#define REFBOOK_KEY_SOURCE_H_

#include <string>
#include <string_view>

namespace refbook {

// The key code that prints as `printed` ("Alt Gray Insert", "F1", "a"), or
// 0 when no key does.
int key_code_of(std::string_view printed);

// Compiles the source into the bytes of a key-binding file of 172 records.
// On a fault returns false with a message naming the line in *error.
bool compile_key_source(std::string_view source, std::string* key_file, std::string* error);

}  // namespace refbook

#endif  // REFBOOK_KEY_SOURCE_H_
