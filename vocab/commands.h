// The editor's command vocabulary: the name of every command code from 0 to
// 428 as macro text writes it, and the lookup from a name back to its code.
// Macro files, the key-binding file and the help text all number the
// commands this way.
#ifndef VOCAB_COMMANDS_H_
#define VOCAB_COMMANDS_H_

#include <string_view>

namespace vocab {

// Codes 0 to 255 are characters, 257 to 428 the editor's commands.
inline constexpr int kLastCommandCode = 428;

// The name of a code from 0 to kLastCommandCode; empty for the codes that
// have no name.
std::string_view command_name(int code);

inline constexpr int kNoCommand = -1;

// The lowest code whose name is exactly the token, byte for byte, or
// kNoCommand.
int find_command(std::string_view token);

}  // namespace vocab

#endif  // VOCAB_COMMANDS_H_
