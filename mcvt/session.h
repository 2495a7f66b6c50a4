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
  // file: the new macros are kept there, and a later compilation would
  // remove them.
  bool macros_left_in_temp = false;
};

}  // namespace mcvt

#endif  // MCVT_SESSION_H_
