#include "chunker/chunker.h"
#include "dos/path.h"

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

int show_usage(const Run& run) {
  run.console.out(kUsage);
  return 0;
}

}  // namespace

int run_chunker(const Run& run, const std::vector<std::string>& args) {
  run.console.out("\n");
  if (args.empty()) return show_usage(run);
  const std::string& action = args[0];
  if (dos::equal_ignoring_case(action, "merge") && args.size() == 2) {
    merge_pieces(run, args[1]);
  } else if (dos::equal_ignoring_case(action, "split") && args.size() == 3) {
    split_file(run, args[1], args[2]);
  } else {
    return show_usage(run);
  }
  run.console.out("\n");
  return 0;
}

}  // namespace chunker
