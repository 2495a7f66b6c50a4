// A stand-in program for the console tests: it does through std_console()
// (and, for "stdio", through the C library) what the real programs do, so
// that the tests see the bytes a program of this build puts in a pipe.
#include <cstdio>
#include <string>
#include <string_view>

#include "dos/console.h"
#include "dos/interrupt.h"

int main(int argc, char** argv) {
  dos::Console& con = dos::std_console();
  std::string_view what = argc > 1 ? argv[1] : "";
  if (what == "lines") {
    con.out("one\ntwo\n");
    con.err("three\n");
  } else if (what == "glyphs") {
    con.out("\xFA\xFE\n");
    con.err("\xFE\xFA\n");
  } else if (what == "stdio") {
    std::fputs("a\nb\n", stdout);
    std::fputs("c\n", stderr);
    if (std::fflush(stdout) != 0) return 2;
  } else if (what == "flood") {
    // Both streams at once, far more than a pipe buffer holds.
    std::string block(1023, 'o');
    block += '\n';
    for (int i = 0; i < 256; ++i) {
      con.out(block);
      con.err(block);
    }
  } else if (what == "echo") {
    // Each line read comes back in brackets, then a count of them.
    std::string line;
    int n = 0;
    while (con.read_line(&line)) {
      con.out("[" + line + "]\n");
      ++n;
    }
    con.out(std::to_string(n) + "\n");
    // An input that ended otherwise than by the user's stop says nothing.
    if (dos::interrupt_requested()) con.out("interrupted\n");
  } else {
    con.err("usage: console_probe lines|glyphs|stdio|flood|echo\n");
    return 1;
  }
  return 0;
}
