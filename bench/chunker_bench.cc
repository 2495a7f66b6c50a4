// Split and merge throughput on real files in a scratch directory (page
// cache), in MB of input per second. The comparison with cat and split -C
// on a gigabyte is bench/chunker-vs-cat.sh.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "chunker/chunker.h"
#include "testing/testing.h"

namespace {

// Lines of 0 to 100 letters; CR LF or LF line ends.
std::string text_of(std::size_t bytes, bool crlf) {
  std::mt19937 rng(1);
  std::string text;
  text.reserve(bytes + 128);
  while (text.size() < bytes) {
    text.append(rng() % 101, 'a' + static_cast<char>(rng() % 26));
    text += crlf ? "\r\n" : "\n";
  }
  return text;
}

class Silent final : public dos::Console {
 public:
  void out(std::string_view) override {}
  void err(std::string_view) override {}
  bool read_line(std::string*) override { return false; }
};

void BM_Split(benchmark::State& state, bool crlf) {
  testing_support::TempDir dir;
  const std::string text = text_of(256 << 20, crlf);
  testing_support::write_file(dir / "BIG.TXT", text);
  Silent console;
  chunker::Run run{dos::default_env(), console};
  std::string name = (dir / "BIG.TXT").string();
  for (auto _ : state) {
    if (chunker::split_file(run, name, "1000") != chunker::Outcome::done) {
      state.SkipWithError("the split failed");
      break;
    }
  }
  state.SetLabel(crlf ? "CR LF text" : "LF text");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_Split, lf_text, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Split, crlf_text, true)->Unit(benchmark::kMillisecond);

void BM_Merge(benchmark::State& state) {
  testing_support::TempDir dir;
  const std::string text = text_of(256 << 20, true);
  testing_support::write_file(dir / "BIG.TXT", text);
  Silent console;
  chunker::Run run{dos::default_env(), console};
  chunker::split_file(run, (dir / "BIG.TXT").string(), "1000");
  // The pieces are BIG.TXT's, and replace no other file: the merge goes
  // over BIG.TXT, whose CR LF text it writes again.
  std::string target = (dir / "BIG.TXT").string();
  for (auto _ : state) {
    if (chunker::merge_pieces(run, target) != chunker::Outcome::done) {
      state.SkipWithError("the merge failed");
      break;
    }
  }
  state.SetLabel("CR LF text");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
