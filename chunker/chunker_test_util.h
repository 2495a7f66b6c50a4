// Fixtures shared by the split and merge tests.
#ifndef CHUNKER_CHUNKER_TEST_UTIL_H_
#define CHUNKER_CHUNKER_TEST_UTIL_H_

#include <random>
#include <string>

#include "chunker/chunker.h"
#include "dos/interrupt.h"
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

// Lines of every sort, about `bytes` of them: mostly short, one in nine
// longer than a chunk, with CR LF or LF ends.
inline std::string mixed_lines(std::size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < bytes) {
    std::size_t len = rng() % 9 == 0 ? 1000 + rng() % 1500 : rng() % 80;
    text += std::string(len, static_cast<char>('a' + rng() % 26));
    text += rng() % 2 ? "\r\n" : "\n";
  }
  return text;
}

// Runs the whole program on the in-memory file system; returns its output.
// The exit status must tell what the output says: 0 exactly when the run
// ended with a success message, the status of an interrupted run when it
// ended with its interrupted message, 1 otherwise.
// The blocks default to the program's own size, the threads to the most
// a split takes by default.
inline std::string run_in(dos::MemEnv& env, std::vector<std::string> args,
                          std::size_t block_bytes = 1024 * 1024, int threads = kMaxThreads) {
  dos::StringConsole console;
  Run run{env, console, block_bytes, threads};
  int status = run_chunker(run, args);
  std::string out = console.out_text();
  bool done = out.ends_with(" operation successfully completed\n\n");
  bool stopped = out.ends_with(" operation interrupted\n");
  EXPECT_EQ(status, done ? 0 : stopped ? dos::kInterrupted : 1) << out;
  return out;
}

}  // namespace chunker

#endif  // CHUNKER_CHUNKER_TEST_UTIL_H_
