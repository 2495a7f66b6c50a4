// tavro-mkkey: builds a key-binding file (DEFAULT.KEY) from its readable
// source, so that the sample's bindings live in a text file under review,
// and lists a key-binding file as that source, so that bindings made in
// the editor can be edited as text and shown by git diff.
//
//   tavro-mkkey default-keys.txt DEFAULT.KEY
//   tavro-mkkey --list DEFAULT.KEY > default-keys.txt
//   git config diff.tavro-keys.textconv 'tavro-mkkey --textconv'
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

// How reading a whole file ended.
enum class Read { ok, failed, interrupted };

// The whole file, or a failure after saying why it cannot be had. A read
// that the user stopped says nothing: the run ends as stopped.
Read read_whole(dos::Env& env, dos::Console& console, const std::string& name, std::string* bytes) {
  std::unique_ptr<dos::Reader> in = dos::open_reader(env, name, dos::Mode::binary);
  if (!in) {
    if (env.interrupted()) return Read::interrupted;
    fail(console, "cannot open", name);
    return Read::failed;
  }
  char buf[65536];
  while (!env.interrupted()) {
    std::size_t got = in->read(buf, sizeof buf);
    if (got == 0) break;
    bytes->append(buf, got);
  }
  bool failed = in->failed();
  in->close();  // read-only: nothing can be lost at its close
  if (env.interrupted()) return Read::interrupted;
  if (failed) {
    fail(console, "cannot read", name);
    return Read::failed;
  }
  return Read::ok;
}

int status_of(Read read) { return read == Read::interrupted ? dos::kInterrupted : 1; }

// --list and --textconv: the source of the key file on standard output,
// the product of the run, so that every write of it counts. --textconv is
// for git, which must show every version of a file, a damaged one too: it
// gives what can be listed (of a damaged key file, nothing), then a line
// that says why the rest cannot be, and ends 0.
int list(dos::Env& env, dos::Console& console, const std::string& name, bool textconv) {
  std::string key_file, source, error;
  if (Read read = read_whole(env, console, name, &key_file); read != Read::ok) {
    return status_of(read);
  }
  bool listed = refbook::list_key_file(key_file, &source, &error);
  if (!listed) {
    std::string message = std::string(kName) + ": " + name + ", " + error;
    if (!textconv) {
      console.err(message + "\n");
      return 1;
    }
    if (!source.empty() && source.back() != '\n') source += '\n';
    source += "# damaged: " + message + "\n";
  }
  auto stdout_file = std::make_unique<dos::StandardOutputFile>(console);
  dos::StandardOutputFile& written = *stdout_file;
  dos::Writer out(std::move(stdout_file), dos::Mode::binary);
  out.write(source);
  bool ok = out.close();
  if (env.interrupted()) return dos::kInterrupted;
  if (!ok) {
    // A reader that has gone (| head) wanted no more: nothing to tell.
    if (!written.reader_gone()) {
      console.err(std::string(kName) + ": could not write to standard output: " + written.error() +
                  "\n");
    }
    return 1;
  }
  return 0;
}

// "--list=KEYFILE" is "--list KEYFILE".
std::vector<std::string> split_option_values(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const std::string& arg : args) {
    std::size_t eq = arg.find('=');
    std::string_view option = std::string_view(arg).substr(0, eq);
    if (out.empty() && eq != std::string::npos && (option == "--list" || option == "--textconv")) {
      out.emplace_back(option);
      out.push_back(arg.substr(eq + 1));
    } else {
      out.push_back(arg);
    }
  }
  return out;
}

int run(const std::vector<std::string>& given) {
  dos::Console& console = dos::std_console();
  const std::vector<std::string> args = split_option_values(given);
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
  if (args[0] == "--list") return list(env, console, args[1], false);
  if (args[0] == "--textconv") return list(env, console, args[1], true);
  // Written over its own list, the key file would be all that is left of
  // it: refused before anything is read or written.
  if (env.same_file(args[0], args[1])) {
    console.err(std::string(kName) + ": '" + args[1] + "' is the list itself\n");
    return 1;
  }
  std::string source;
  if (Read read = read_whole(env, console, args[0], &source); read != Read::ok) {
    return status_of(read);
  }
  std::string key_file, error;
  if (!refbook::compile_key_source(source, &key_file, &error)) {
    console.err(std::string(kName) + ": " + args[0] + ", " + error + "\n");
    return 1;
  }
  // Whole or not at all: a key file that cannot be written keeps the old.
  dos::OutputFile output(env);
  std::unique_ptr<dos::File> file = output.open(args[1]);
  if (!file) {
    if (env.interrupted()) return dos::kInterrupted;
    return fail(console, "cannot create", args[1]);
  }
  dos::Writer out(std::move(file), dos::Mode::binary);
  out.write(key_file);
  bool ok = out.close() && output.commit();
  if (env.interrupted()) return dos::kInterrupted;
  if (!ok) return fail(console, "cannot write", args[1]);
  return 0;
}

}  // namespace

const dos::ConsoleStream program_console = dos::ConsoleStream::error;

int program_main(std::vector<std::string> args) {
  dos::catch_interrupts();
  return dos::finish(run(args));
}
