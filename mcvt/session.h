// What every operation of MCVT works with: the file system and the console.
#ifndef MCVT_SESSION_H_
#define MCVT_SESSION_H_

#include "dos/console.h"
#include "dos/env.h"

namespace mcvt {

struct Session {
  dos::Env& env;
  dos::Console& console;
};

}  // namespace mcvt

#endif  // MCVT_SESSION_H_
