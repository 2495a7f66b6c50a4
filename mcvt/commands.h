// The command vocabulary of macro files: the name of every command code
// from 0 to 428 as it is written in macro text, the lookup from a name back
// to its code, and the chart of the names a user may type.
#ifndef MCVT_COMMANDS_H_
#define MCVT_COMMANDS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "mcvt/session.h"

namespace mcvt {

// Codes 0 to 255 are characters, 257 to 428 the editor's commands.
inline constexpr int kLastCommandCode = 428;
inline constexpr int kChartSize = 141;

// The name of a code from 0 to kLastCommandCode; empty for the codes that
// have no name.
std::string_view command_name(int code);

inline constexpr int kNoCommand = -1;

// The lowest code whose name is exactly the token, byte for byte, or
// kNoCommand.
int find_command(std::string_view token);

// The codes in the order CHART.TXT lists them, row by row.
const std::array<std::int16_t, kChartSize>& chart_order();

// The whole contents of CHART.TXT before its line ends become CR LF.
std::string chart_text();

// Writes CHART.TXT in the current directory. Returns false, after printing
// why, when the file cannot be created or written; the program then ends
// with status 1.
bool write_command_chart(Session& session);

}  // namespace mcvt

#endif  // MCVT_COMMANDS_H_
