// MCVT's expansion of any bytes as a .MAC file, on the in-memory file
// system, with an earlier .M of the output's name in place.
//
// What must hold:
// - a file without version 1 or 2 fails with "invalid macro file format";
//   one with an index outside 0 to 26 or a code outside 0 to 428 fails, the
//   first such index and the first such code named; a failure leaves the
//   earlier .M as it was and no temporary file;
// - every other file expands, replacing the .M, with no line longer than
//   75 characters;
// - compiling that text gives the file back in its compiled form (version
//   2, names cut to 20 characters and padded with zeros, codes without a
//   name gone, repeated names as their lowest code), unless the file breaks
//   a limit of compilation (commands in a 27th macro, more than 501 codes),
//   which fails with its message and keeps the .MAC; names holding ">" or a
//   line end are left out, as their text cannot come back unchanged;
// - expanding the compiled file gives the same text again (but for a file
//   without macros, whose compiled form reads as one empty macro A).
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/macro_support.h"

namespace {

using fuzz::show;

const std::string kOldText = "* an earlier DEFAULT.M that a failure must keep\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string mac(reinterpret_cast<const char*>(data), size);
  dos::MemEnv env;
  env.put("in.mac", mac);
  env.put("in.m", kOldText);
  const std::map<std::string, std::string> before = env.files();
  fuzz::Conversion c = fuzz::expand(env, "in.mac");

  std::optional<std::vector<fuzz::Macro>> macros = fuzz::parse_macro_file(mac);
  if (!macros) {
    FUZZ_CHECK(!c.ok && c.out == "writing in.m...\ninvalid macro file format\n", show(c.out));
    FUZZ_CHECK(env.files() == before, "a failed expansion changed the files");
    return 0;
  }
  const std::string cut_warning =
      fuzz::ends_inside_a_record(mac) ? "warning: file ends inside a macro record\n" : "";
  if (!fuzz::expandable(*macros)) {
    std::string want = "writing in.m...\n";
    bool named = false;
    bool index_named = false;
    for (const fuzz::Macro& m : *macros) {
      if (!index_named && (m.index < 0 || m.index > 26)) {
        want += "invalid macro index " + std::to_string(m.index) + "\n";
        index_named = true;
      }
      for (int code : m.codes) {
        if (!named && (code < 0 || code > vocab::kLastCommandCode)) {
          want += "invalid command code " + std::to_string(code) + "\n";
          named = true;
        }
      }
    }
    want += cut_warning;
    FUZZ_CHECK(!c.ok && c.out == want, show(c.out) + "\nwanted " + show(want));
    FUZZ_CHECK(env.files() == before, "a failed expansion changed the files");
    return 0;
  }
  FUZZ_CHECK(c.ok && c.out == "writing in.m...\n" + cut_warning, show(c.out));
  FUZZ_CHECK(env.files().size() == 2 && env.get("in.mac") == mac, "files after the expansion");
  const std::string text = *env.get("in.m");
  fuzz::check_line_lengths(text);

  bool comes_back = true;
  bool long_name = false;
  std::size_t with_codes = 0;
  bool over_long = false;
  bool too_many = false;
  for (const fuzz::Macro& m : *macros) {
    if (m.name.find_first_of(">\n") != std::string::npos) comes_back = false;
    long_name = long_name || m.name.size() > 20;
    std::size_t named = 0;
    for (int code : m.codes) named += !vocab::command_name(code).empty();
    ++with_codes;
    if (named > 0 && with_codes > 26) too_many = true;
    if (named > 501) over_long = true;
  }
  if (!comes_back) return 0;

  fuzz::Conversion back = fuzz::compile(env, "in.m");
  if (too_many || over_long) {
    FUZZ_CHECK(!back.ok, "a text beyond the limits compiled");
    bool said = back.out.find(": too many macro definitions\n") != std::string::npos ||
                back.out.find(": maximum macro length exceeded\n") != std::string::npos;
    FUZZ_CHECK(said, show(back.out));
    FUZZ_CHECK(env.get("in.mac") == mac && env.files().size() == 2,
               "a failed compilation changed the files");
    return 0;
  }
  FUZZ_CHECK(back.ok && back.out == "writing in.mac...\n", show(back.out));
  const std::string compiled = *env.get("in.mac");
  FUZZ_CHECK(
      compiled == fuzz::compiled_form(*macros),
      "compiled\n" + show(compiled, 400) + "\nwanted\n" + show(fuzz::compiled_form(*macros), 400));
  FUZZ_CHECK(env.files().size() == 2, "files left after the compilation");

  fuzz::Conversion again = fuzz::expand(env, "in.mac");
  FUZZ_CHECK(again.ok, show(again.out));
  // A file without macros compiles back to the version and one end word,
  // which expansion reads as a macro A without a name: the one text that
  // does not come back by design.
  if (!long_name && !macros->empty()) {
    FUZZ_CHECK(env.get("in.m") == text, "the text changed on its way back");
  }
  return 0;
}
