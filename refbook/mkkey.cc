// mkkey: builds a key-binding file (DEFAULT.KEY) from its readable source,
// so that the sample's bindings live in a text file under review.
//
//   mkkey default-keys.txt DEFAULT.KEY
#include <memory>
#include <string>

#include "dos/console.h"
#include "dos/env.h"
#include "dos/stream.h"
#include "refbook/key_source.h"

int main(int argc, char** argv) {
  dos::Console& console = dos::std_console();
  if (argc != 3) {
    console.err(
        "Usage: mkkey SOURCE KEYFILE\n  Builds the key-binding file KEYFILE from SOURCE.\n");
    return 1;
  }
  dos::Env& env = dos::default_env();
  std::string source;
  {
    std::unique_ptr<dos::Reader> in = dos::open_reader(env, argv[1], dos::Mode::binary);
    if (!in) {
      console.err(std::string("mkkey: cannot open '") + argv[1] + "'\n");
      return 1;
    }
    char buf[65536];
    while (std::size_t got = in->read(buf, sizeof buf)) source.append(buf, got);
    bool failed = in->failed();
    in->close();
    if (failed) {
      console.err(std::string("mkkey: cannot read '") + argv[1] + "'\n");
      return 1;
    }
  }
  std::string key_file, error;
  if (!refbook::compile_key_source(source, &key_file, &error)) {
    console.err(std::string("mkkey: ") + argv[1] + ", " + error + "\n");
    return 1;
  }
  std::unique_ptr<dos::Writer> out = dos::open_writer(env, argv[2], dos::Mode::binary);
  if (!out) {
    console.err(std::string("mkkey: cannot create '") + argv[2] + "'\n");
    return 1;
  }
  out->write(key_file);
  if (!out->close()) {
    console.err(std::string("mkkey: cannot write '") + argv[2] + "'\n");
    return 1;
  }
  return 0;
}
