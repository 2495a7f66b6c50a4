// The command vocabulary as MCVT uses it, and the chart of the names a user
// may type in macro text.
#ifndef MCVT_COMMANDS_H_
#define MCVT_COMMANDS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "mcvt/session.h"
#include "vocab/commands.h"

namespace mcvt {

// The names live in the vocabulary the editor's other tools share; MCVT's
// code speaks of them as its own.
using vocab::command_name;
using vocab::find_command;
using vocab::kLastCommandCode;
using vocab::kNoCommand;

inline constexpr int kChartSize = 141;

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
