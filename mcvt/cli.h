// The command line of MCVT: 'MCVT name' converts a file one way or the
// other, 'MCVT -c' writes the chart of command names.
#ifndef MCVT_CLI_H_
#define MCVT_CLI_H_

#include <string>
#include <vector>

#include "dos/console.h"
#include "mcvt/session.h"

namespace mcvt {

void print_usage(dos::Console& console);

// Runs MCVT with the arguments after the program name; returns the exit
// status.
int run_mcvt(Session& session, const std::vector<std::string>& args);

}  // namespace mcvt

#endif  // MCVT_CLI_H_
