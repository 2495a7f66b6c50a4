// tavro-mkkey: builds a key-binding file (DEFAULT.KEY) from its readable
// source, so that the sample's bindings live in a text file under review.
//
//   tavro-mkkey default-keys.txt DEFAULT.KEY
#include <memory>
#include <string>
#include <string_view>

#include "dos/console.h"
#include "dos/env.h"
#include "dos/interrupt.h"
#include "dos/output_file.h"
#include "dos/program.h"
#include "dos/stream.h"
#include "refbook/key_source.h"

namespace {

constexpr std::string_view kName = "tavro-mkkey";
constexpr std::string_view kUsage =
    "Usage: tavro-mkkey SOURCE KEYFILE\n  Builds the key-binding file KEYFILE from SOURCE.\n";

// Returns the exit status as well, so that a caller can report and leave in one statement.
int fail(dos::Console& console, std::string_view what, const char* name) {
  console.err(std::string(kName) + ": " + std::string(what) + " '" + name + "'\n");
  return 1;
}

int run(int argc, char** argv) {
  dos::Console& console = dos::std_console();
  // The option words count only when they stand alone; with a second word, "--version" is taken as
  // the name of the source.
  if (argc == 2) {
    std::string_view word = argv[1];
    if (word == "--help" || word == "-h" || word == "/?") {
      console.out(kUsage);
      return 0;
    }
    if (word == "--version") {
      console.out(dos::version_line(kName));
      return 0;
    }
  }
  if (argc != 3) {
    console.err(kUsage);
    return 1;
  }
  dos::Env& env = dos::default_env();
  std::string source;
  {
    std::unique_ptr<dos::Reader> in = dos::open_reader(env, argv[1], dos::Mode::binary);
    if (!in) return fail(console, "cannot open", argv[1]);
    char buf[65536];
    while (std::size_t got = in->read(buf, sizeof buf)) source.append(buf, got);
    // A read of 0 bytes ends the loop both at the end of the file and on a failure, so the reader
    // must be asked which it was.
    bool failed = in->failed();
    in->close();
    if (failed) return fail(console, "cannot read", argv[1]);
  }
  std::string key_file, error;
  // Compiled before the output is opened, so a faulty source never touches the key file.
  if (!refbook::compile_key_source(source, &key_file, &error)) {
    console.err(std::string(kName) + ": " + argv[1] + ", " + error + "\n");
    return 1;
  }
  // Whole or not at all: a key file that cannot be written keeps the old.
  dos::OutputFile output(env);
  std::unique_ptr<dos::File> file = output.open(argv[2]);
  if (!file) return fail(console, "cannot create", argv[2]);
  // Binary, because a key code can hold a newline byte, as 10 for Ctrl Enter does, and text mode
  // would write it as two bytes.
  dos::Writer out(std::move(file), dos::Mode::binary);
  out.write(key_file);
  // The order matters: commit is reached only when the close has succeeded, so a file cut short
  // does not replace the old one.
  bool ok = out.close() && output.commit();
  if (env.interrupted()) return dos::kInterrupted;
  if (!ok) return fail(console, "cannot write", argv[2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  dos::prepare_std_streams();
  dos::catch_interrupts();
  return dos::finish(run(argc, argv));
}
