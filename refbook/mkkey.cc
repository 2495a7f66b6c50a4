// tavro-mkkey: builds a key-binding file (DEFAULT.KEY) from its readable
// source, so that the sample's bindings live in a text file under review.
//
//   tavro-mkkey default-keys.txt DEFAULT.KEY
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
    "Usage: tavro-mkkey SOURCE KEYFILE\n  Builds the key-binding file KEYFILE from SOURCE.\n";

int fail(dos::Console& console, std::string_view what, const std::string& name) {
  console.err(std::string(kName) + ": " + std::string(what) + " '" + name + "'\n");
  return 1;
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
  dos::Env& env = dos::default_env();
  std::string source;
  {
    std::unique_ptr<dos::Reader> in = dos::open_reader(env, args[0], dos::Mode::binary);
    if (!in) return fail(console, "cannot open", args[0]);
    char buf[65536];
    while (std::size_t got = in->read(buf, sizeof buf)) source.append(buf, got);
    bool failed = in->failed();
    in->close();
    if (failed) return fail(console, "cannot read", args[0]);
  }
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
