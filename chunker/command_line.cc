#include <algorithm>

#include "chunker/chunker.h"
#include "dos/interrupt.h"
#include "dos/path.h"
#include "dos/program.h"

namespace chunker {
namespace {

// Lines 1 and 2 begin with the CP437 small square.
constexpr char kUsage[] =
    "\xFE splits large files into smaller files so they can be edited within RAM\n"
    "\xFE merges previously split files back into their original form\n"
    "\n"
    "usage: CHUNKER <action> <file> [<size>]\n"
    "\n"
    "Example 1:  CHUNKER SPLIT MAMMOTH.DAT 100\n"
    "  this example will create files of approximately 100,000 bytes\n"
    "  each named MAMMOTH.001, MAMMOTH.002 etc..  One or more of these\n"
    "  files can then be edited as needed.\n"
    "\n"
    "Example 2:  CHUNKER MERGE MAMMOTH.DAT\n"
    "  this example will merge together the split files MAMMOTH.001 and\n"
    "  others to create a new MAMMOTH.DAT file\n";

}  // namespace

int thread_count(const char* chunker_threads, unsigned cores) {
  if (chunker_threads != nullptr && chunker_threads[0] >= '1' && chunker_threads[0] <= '8' &&
      chunker_threads[1] == '\0') {
    return chunker_threads[0] - '0';
  }
  // The count of cores is 0 where it is unknown. On two cores the one pass
  // is the faster: its writes run on a thread beside it already, and
  // several threads would each read their stretch of the input again.
  if (cores <= 2) return 1;
  return static_cast<int>(std::min(cores, static_cast<unsigned>(kMaxThreads)));
}

int run_chunker(const Run& run, const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "--version") {
    run.console.out(dos::version_line("CHUNKER"));
    return 0;
  }
  run.console.out("\n");
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "/?")) {
    run.console.out(kUsage);
    return 0;
  }
  const std::string& action = args.empty() ? std::string() : args[0];
  Outcome outcome;
  if (dos::equal_ignoring_case(action, "merge") && args.size() == 2) {
    outcome = merge_pieces(run, args[1]);
  } else if (dos::equal_ignoring_case(action, "split") && args.size() == 3) {
    outcome = split_file(run, args[1], args[2]);
  } else {
    // A command line that is not accepted is a failure a script must see.
    run.console.out(kUsage);
    return run.env.interrupted() ? dos::kInterrupted : 1;
  }
  // The interrupted message is the last thing a stopped run says.
  if (outcome == Outcome::interrupted) return dos::kInterrupted;
  run.console.out("\n");
  // A signal after the run's last step still ends it as a signal does.
  if (run.env.interrupted()) return dos::kInterrupted;
  return outcome == Outcome::done ? 0 : 1;
}

}  // namespace chunker
