// Throughput of expansion and compilation on large generated inputs, in
// bytes of input per second, in memory (the program's own work) and on the
// disk of the temporary directory (with the system's file I/O).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "dos/console.h"
#include "dos/env.h"
#include "dos/mem_env.h"
#include "mcvt/compile.h"
#include "mcvt/expand.h"
#include "vocab/commands.h"

namespace {

namespace fs = std::filesystem;

// Appends the low 16 bits of w, low byte first: 428 (0x1AC) becomes the bytes AC 01.
void put_word(std::string& out, int w) {
  auto u = static_cast<std::uint16_t>(w);
  out += static_cast<char>(u & 0xFF);
  out += static_cast<char>(u >> 8);
}

// A code with a name, as a user's macros hold them: mostly typed
// characters, some commands.
int random_code(std::mt19937& rng) {
  std::uniform_int_distribution<int> pct(1, 100), chr(33, 126), cmd(257, 428);
  for (;;) {
    int code = pct(rng) <= 70 ? chr(rng) : cmd(rng);
    // A code without a name is drawn again, the 70 to 30 choice included. big_macro_text() relies
    // on this: it writes names, and an empty one would count as a code yet add nothing to the
    // text.
    if (!vocab::command_name(code).empty()) return code;
  }
}

// `copies` runs of 27 macros of 500 codes, one record after another.
std::string big_macro_file(int copies, int macros = 27) {
  std::mt19937 rng(1);
  std::string mac;
  put_word(mac, 2);
  for (int c = 0; c < copies; ++c) {
    for (int m = 0; m < macros; ++m) {
      put_word(mac, m);
      std::string name = "macro" + std::to_string(m);
      // NULs pad the name to a fixed 21 bytes, so each record takes 2 + 21 + 1000 + 2 = 1025 bytes
      // and a copy of 27 takes 27,675.
      name.resize(21, '\0');
      mac += name;
      for (int k = 0; k < 500; ++k) put_word(mac, random_code(rng));
      // The zero word closes the codes; random_code() never returns 0, so none of the 500 can be
      // taken for it.
      put_word(mac, 0);
    }
  }
  return mac;
}

// A large text that compiles: 26 macros of 500 names, with many comment
// lines between and among them.
std::string big_macro_text(std::size_t bytes) {
  std::mt19937 rng(2);
  std::string text;
  std::size_t per_macro = bytes / 26;
  for (int m = 0; m < 26; ++m) {
    std::size_t start = text.size();
    text += "<macro=";
    text += static_cast<char>('A' + m);
    text += "><name=macro" + std::to_string(m) + ">\r\n";
    int codes = 0;
    // The size is tested before each pass, so a macro ends at or just past its share. For 16 MiB
    // that is 16,777,216 / 26 = 645,277 bytes: ten names a pass make 500 after 50 passes, and
    // comment lines alone fill the rest.
    while (text.size() - start < per_macro) {
      text += "* what the next line does, told at some length for the reader\r\n";
      if (codes < 500) {
        for (int k = 0; k < 10; ++k, ++codes) text += vocab::command_name(random_code(rng));
        text += "\r\n";
      }
    }
  }
  return text;
}

// Runs the expander on an in-memory file and takes the in.m it writes; a failed expansion gives an
// empty string.
std::string expanded_text(const std::string& mac) {
  dos::MemEnv env;
  env.put("in.mac", mac);
  dos::StringConsole console;
  mcvt::Session session{env, console};
  if (!mcvt::expand_macro_file(session, "in.mac")) return {};
  return *env.get("in.m");
}

// The input is stored once, before timing starts. Each pass gets a new console and session, so
// messages do not pile up, while env and whatever earlier passes left in it stay.
template <bool (*convert)(mcvt::Session&, const std::string&)>
void run_in_memory(benchmark::State& state, const std::string& name, const std::string& input) {
  dos::MemEnv env;
  env.put(name, input);
  for (auto _ : state) {
    dos::StringConsole console;
    mcvt::Session session{env, console};
    if (!convert(session, name)) state.SkipWithError("conversion failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

template <bool (*convert)(mcvt::Session&, const std::string&)>
void run_on_disk(benchmark::State& state, const std::string& name, const std::string& input) {
  fs::path dir =
      fs::temp_directory_path() / ("mcvt-bench-" + std::to_string(std::random_device{}()));
  fs::create_directory(dir);
  std::string path = (dir / name).string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the timed loop reads it.
  std::ofstream(path, std::ios::binary) << input;
  fs::path was = fs::current_path();
  // Compilation makes its temporary file in the current directory.
  fs::current_path(dir);
  for (auto _ : state) {
    dos::StringConsole console;
    mcvt::Session session{dos::default_env(), console};
    // An error ends the loop, not the function, so the cleanup below still runs.
    if (!convert(session, name)) state.SkipWithError("conversion failed");
  }
  // Leaves the directory first, since some systems refuse to remove the current one.
  fs::current_path(was);
  fs::remove_all(dir);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Built on first use and kept, because the library may call a benchmark function several times to
// settle its iteration count.
const std::string& large_mac() {
  static const std::string mac = big_macro_file(400);  // about 11 MB
  return mac;
}

const std::string& large_text() {
  static const std::string text = big_macro_text(16 << 20);
  return text;
}

void BM_ExpandLargeFile(benchmark::State& state) {
  run_in_memory<mcvt::expand_macro_file>(state, "big.mac", large_mac());
}

void BM_ExpandOneMacroSet(benchmark::State& state) {
  static const std::string mac = big_macro_file(1);
  run_in_memory<mcvt::expand_macro_file>(state, "set.mac", mac);
}

void BM_CompileExpandedText(benchmark::State& state) {
  // Generation and expansion happen once, ahead of the timed loop, so only compilation is
  // measured.
  static const std::string text = expanded_text(big_macro_file(1, 26));
  run_in_memory<mcvt::compile_macro_text>(state, "set.m", text);
}

void BM_CompileLargeText(benchmark::State& state) {
  run_in_memory<mcvt::compile_macro_text>(state, "big.m", large_text());
}

void BM_ExpandLargeFileOnDisk(benchmark::State& state) {
  run_on_disk<mcvt::expand_macro_file>(state, "big.mac", large_mac());
}

void BM_CompileLargeTextOnDisk(benchmark::State& state) {
  run_on_disk<mcvt::compile_macro_text>(state, "big.m", large_text());
}

BENCHMARK(BM_ExpandLargeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandOneMacroSet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompileExpandedText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompileLargeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandLargeFileOnDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileLargeTextOnDisk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
