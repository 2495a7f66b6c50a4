// Fixtures shared by the split and merge tests.
#ifndef CHUNKER_CHUNKER_TEST_UTIL_H_
#define CHUNKER_CHUNKER_TEST_UTIL_H_

#include <string>

#include "chunker/chunker.h"
#include "dos/mem_env.h"

namespace chunker {

// `count` lines of `width` letters, each ended by CR LF.
inline std::string dos_lines(int count, int width) {
  std::string line(static_cast<std::size_t>(width), 'x');
  line += "\r\n";
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

// Runs the whole program on the in-memory file system; returns its output.
inline std::string run_in(dos::MemEnv& env, std::vector<std::string> args) {
  dos::StringConsole console;
  Run run{env, console};
  EXPECT_EQ(run_chunker(run, args), 0);
  return console.out_text();
}

}  // namespace chunker

#endif  // CHUNKER_CHUNKER_TEST_UTIL_H_
