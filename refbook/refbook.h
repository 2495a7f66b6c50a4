// The refbook run: from ONLINE.HLP, DEFAULT.KEY and the side documents of
// the current directory to MANUAL.REF.
#ifndef REFBOOK_REFBOOK_H_
#define REFBOOK_REFBOOK_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/console.h"
#include "dos/env.h"
#include "dos/output_file.h"
#include "refbook/page.h"

namespace refbook {

// Runs the program with the arguments that follow its name. Returns the
// exit status: 0 for a complete manual, and after the usage text or the
// version asked for; 255 whenever MANUAL.REF cannot be closed in full; 1 for
// every other end (a usage error, a help or manual file that cannot be
// opened, an aborted page length, a help text that cannot be written or
// read to its end). After a normal end, once MANUAL.REF is closed in its
// temporary file, after_manual (when given) gets the map of its pages and
// that file, which it puts in place itself (commit()), or not, with what
// it makes of it; its result is the exit status. Without after_manual, the
// run puts MANUAL.REF in place. From the answer at the prompt to the end,
// the run holds the lock of MANUAL.REF's directory, so that two runs at
// once leave the files of one of them.
// The usage text, which a command line refbook cannot take is answered
// with on standard error.
std::string_view usage_text();

using AfterManual = std::function<int(const ManualMap& map, dos::OutputFile& manual)>;
int run_refbook(const std::vector<std::string>& args, dos::Env& env, dos::Console& console,
                const AfterManual& after_manual = {});

}  // namespace refbook

#endif  // REFBOOK_REFBOOK_H_
