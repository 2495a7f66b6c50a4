// Builds the manual of a generated 50 MB ONLINE.HLP with a full DEFAULT.KEY
// (every command bound to three keys), and reports the rate in bytes of
// help text per second. Two runs: the whole program on the host's files, in
// a scratch directory, and the conversion alone on in-memory files.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "dos/console.h"
#include "dos/env.h"
#include "dos/mem_env.h"
#include "dos/stream.h"
#include "refbook/help_text.h"
#include "refbook/key_bindings.h"
#include "refbook/page.h"
#include "refbook/refbook.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t help_size = 50 * 1000 * 1000;

// Topics for all 172 commands in turn, each with its keys line, a body of
// lines from 0 to 100 characters, now and then a forced page break and a
// line too long for one read.
std::string make_help_text() {
  std::mt19937 rng(1);
  std::string text;
  text.reserve(help_size + 4096);
  std::string words = "the quick cursor moves over a line of text and finds the word it seeks ";
  while (words.size() < 400) words += words;
  for (int topic = 0; text.size() < help_size; ++topic) {
    int code = 257 + topic % 172;
    text += "!Topic " + std::to_string(topic) + "," + std::to_string(code) + "\n\n";
    text += "Command " + std::to_string(code) + "    \n";
    int lines = 5 + static_cast<int>(rng() % 30);
    for (int i = 0; i < lines; ++i) {
      std::size_t len = rng() % 101;
      if (rng() % 200 == 0) len = 300;
      text.append(words, rng() % 50, len);
      text += '\n';
    }
    if (topic % 7 == 0) text += "|\n";
  }
  return text;
}

std::string make_key_file() {
  std::string key;
  auto word = [&](int v) {
    key += static_cast<char>(v & 0xFF);
    key += static_cast<char>((v >> 8) & 0xFF);
  };
  word(2);
  for (int k = 0; k < refbook::command_count; ++k) {
    word(315 + k % 10);
    word(407 + k % 16);
    word(423 + k % 26);
  }
  return key;
}

const std::string& help_text() {
  static const std::string text = make_help_text();
  return text;
}

// A console that answers the question and keeps nothing it is told.
class QuietConsole final : public dos::Console {
 public:
  void out(std::string_view) override {}
  void err(std::string_view) override {}
  bool read_line(std::string* line) override {
    *line = "60";
    return true;
  }
};

void BM_RefbookRun(benchmark::State& state) {
  fs::path dir =
      fs::temp_directory_path() / ("refbook-bench-" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  {
    std::ofstream(dir / "ONLINE.HLP", std::ios::binary) << help_text();
    std::ofstream(dir / "DEFAULT.KEY", std::ios::binary) << make_key_file();
  }
  fs::path old = fs::current_path();
  fs::current_path(dir);
  QuietConsole console;
  for (auto _ : state) {
    int status = refbook::run_refbook({}, dos::default_env(), console);
    if (status != 0) state.SkipWithError("refbook failed");
  }
  state.counters["manual_MB"] = static_cast<double>(fs::file_size(dir / "MANUAL.REF")) / 1e6;
  fs::current_path(old);
  fs::remove_all(dir);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * help_text().size()));
}
BENCHMARK(BM_RefbookRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ConvertInMemory(benchmark::State& state) {
  dos::MemEnv env;
  env.put("ONLINE.HLP", help_text());
  env.put("DEFAULT.KEY", make_key_file());
  QuietConsole console;
  refbook::KeyBindings keys;
  refbook::load_key_bindings(env, console, "DEFAULT.KEY", &keys);
  for (auto _ : state) {
    auto in = dos::open_reader(env, "ONLINE.HLP", dos::Mode::text);
    auto out = dos::open_writer(env, "MANUAL.REF", dos::Mode::text);
    refbook::Page page(*out);
    page.page_length = 60;
    refbook::HelpText help(page, console, keys);
    bool ok = refbook::convert_help_text(help, *in) && out->close();
    if (!ok) state.SkipWithError("conversion failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * help_text().size()));
}
BENCHMARK(BM_ConvertInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
