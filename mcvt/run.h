// What every operation of MCVT works with: the file system and the console.
#ifndef MCVT_RUN_H_
#define MCVT_RUN_H_

#include "dos/console.h"
#include "dos/env.h"

namespace mcvt {

struct Run {
  dos::Env& env;
  dos::Console& console;
};

}  // namespace mcvt

#endif  // MCVT_RUN_H_
