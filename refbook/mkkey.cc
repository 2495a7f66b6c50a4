// tavro-mkkey: builds a key-binding file (DEFAULT.KEY) from its readable
// source, so that the sample's bindings live in a text file under review,
// and lists a key-binding file as that source, so that bindings made in
// the editor can be edited as text and shown by git diff.
//
//   tavro-mkkey default-keys.txt DEFAULT.KEY
//   tavro-mkkey --list DEFAULT.KEY > default-keys.txt
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    "Usage: tavro-mkkey SOURCE KEYFILE\n  Builds the key-binding file KEYFILE from SOURCE.\n"
    "       tavro-mkkey --list KEYFILE\n  Writes the source of KEYFILE to standard output.\n";

int fail(dos::Console& console, std::string_view what, const std::string& name) {
  console.err(std::string(kName) + ": " + std::string(what) + " '" + name + "'\n");
  return 1;
}

// The whole file, or false after saying why it cannot be had.
bool read_whole(dos::Env& env, dos::Console& console, const std::string& name, std::string* bytes) {
  std::unique_ptr<dos::Reader> in = dos::open_reader(env, name, dos::Mode::binary);
  if (!in) {
    fail(console, "cannot open", name);
    return false;
  }
  char buf[65536];
  while (std::size_t got = in->read(buf, sizeof buf)) bytes->append(buf, got);
  bool failed = in->failed();
  in->close();
  if (failed) fail(console, "cannot read", name);
  return !failed;
}

int list(dos::Console& console, const std::string& name) {
  std::string key_file, source, error;
  if (!read_whole(dos::default_env(), console, name, &key_file)) return 1;
  if (!refbook::list_key_file(key_file, &source, &error)) {
    console.err(std::string(kName) + ": " + name + ", " + error + "\n");
    return 1;
  }
  console.out(source);
  return 0;
}

int run(const std::vector<std::string>& args) {
  dos::Console& console = dos::std_console();
  if (args.size() == 1) {
    std::string_view word = args[0];
    if (word == "--help" || word == "-h" || word == "/?") {
      console.out(kUsage);
      return 0;
    }
    if (word == "--version") {
      console.out(dos::version_line(kName));
      return 0;
    }
  }
  if (args.size() != 2) {
    console.err(kUsage);
    return 1;
  }
  if (args[0] == "--list") return list(console, args[1]);
  dos::Env& env = dos::default_env();
  std::string source;
  if (!read_whole(env, console, args[0], &source)) return 1;
  std::string key_file, error;
  if (!refbook::compile_key_source(source, &key_file, &error)) {
    console.err(std::string(kName) + ": " + args[0] + ", " + error + "\n");
    return 1;
  }
  // Whole or not at all: a key file that cannot be written keeps the old.
  dos::OutputFile output(env);
  std::unique_ptr<dos::File> file = output.open(args[1]);
  if (!file) return fail(console, "cannot create", args[1]);
  dos::Writer out(std::move(file), dos::Mode::binary);
  out.write(key_file);
  bool ok = out.close() && output.commit();
  if (env.interrupted()) return dos::kInterrupted;
  if (!ok) return fail(console, "cannot write", args[1]);
  return 0;
}

}  // namespace

int program_main(std::vector<std::string> args) {
  dos::catch_interrupts();
  return dos::finish(run(args));
}
