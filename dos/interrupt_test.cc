#include "dos/interrupt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dos {
namespace {

// The names an interrupted run would remove: those tracked and not yet
// untracked, each once, in the order made; a name untracked that was never
// tracked (or is already gone) changes nothing; take_temporaries() forgets
// them all.
TEST(Temporaries, UntrackingForgetsThatNameAlone) {
  take_temporaries();  // what earlier tests of this process left
  for (const char* name : {"A.1-0.tmp", "B.1-1.tmp", "C.1-2.tmp"}) track_temporary(name);
  untrack_temporary("B.1-1.tmp");
  untrack_temporary("never.tmp");
  untrack_temporary("B.1-1.tmp");
  EXPECT_EQ(take_temporaries(), (std::vector<std::string>{"A.1-0.tmp", "C.1-2.tmp"}));
  EXPECT_TRUE(take_temporaries().empty());
}

}  // namespace
}  // namespace dos
