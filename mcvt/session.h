// What every operation of MCVT works with: the file system and the console,
// and what one conversion leaves for the next of the same run to heed.
#ifndef MCVT_SESSION_H_
#define MCVT_SESSION_H_

#include "dos/console.h"
#include "dos/env.h"

namespace mcvt {

struct Session {
  dos::Env& env;
  dos::Console& console;
  // Set when a compilation could not rename MCVT___.TMP over its macro
  // file. The run ends there: the names after it would be written through
  // the same temporary file, in a directory that has just failed one.
  bool rename_failed = false;
};

}  // namespace mcvt

#endif  // MCVT_SESSION_H_
