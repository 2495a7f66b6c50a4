// Times ref2pdf on generated texts and reports pages per second, the peak
// resident memory of the program and the bytes of PDF a page:
//   - manuals of 2,000 and 20,000 pages of 60 lines (a help page of
//     refbook: header, 52 text lines with box drawing and accented letters,
//     footer);
//   - 2,000 pages of boxed random words with accents, text that gzip can
//     do little with, where the PDF's size is mostly the text's own;
//   - a 10 MB text without form feeds, as a CHUNKER piece is;
//   - the bundled sample's manual, as refbook --pdf makes it.
// Beside ref2pdf, where they are installed, enscript + ps2pdf on the same
// text (the plain route to a PDF of a text, though it embeds no font and
// prints box drawing as '?') and gzip -9 (the floor for the size). A timed
// program, not a benchmark loop: one run of each is what a user waits for.
// The figures to reach: at most 16 MiB of memory on any text; beside
// enscript + ps2pdf, at least 5 times its pages a second on 2,000 pages and
// on the 10 MB text, and no more bytes than its PDF on the boxed words and
// on the sample's manual. Exits 1 when one is missed.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string margin(10, ' ');

std::string page_header() {
  return "\r\n" + margin + "TAVRO(tm) Text Editing System             Reference Manual" +
         "\r\n\r\n\r\n";
}

std::string page_footer(int page) {
  char footer[80];
  std::snprintf(footer, sizeof footer, "%-51sPage %2d", "TAVRO User Reference Manual", page);
  return "\r\n\r\n" + margin + footer + "\r\n\f";
}

void write_manual(const fs::path& path, int pages) {
  std::mt19937 rng(1);
  std::string words =
      "the cursor moves over a line of text and finds the word it seeks \x82t\x82 na\x8bve ";
  while (words.size() < 200) words += words;
  std::ofstream out(path, std::ios::binary);
  for (int p = 1; p <= pages; ++p) {
    std::string page = page_header();
    for (int i = 0; i < 52; ++i) {
      if (i % 13 == 0) {
        page += margin + "\xDA" + std::string(56, '\xC4') + "\xBF\r\n";
      } else {
        page += margin + words.substr(rng() % 60, rng() % 59) + "\r\n";
      }
    }
    out << page << page_footer(p);
  }
}

// Words of random letters, a few of them accented, in boxes of 13 lines.
void write_random_words(const fs::path& path, int pages) {
  std::mt19937 rng(2);
  const std::string letters = "abcdefghijklmnopqrstuvwxyz\x82\x85\x8a\x87\x81\x94\x88\xa0";
  std::ofstream out(path, std::ios::binary);
  for (int p = 1; p <= pages; ++p) {
    std::string page = page_header();
    for (int i = 0; i < 52; ++i) {
      if (i % 13 == 0 || i % 13 == 12) {
        page += margin + (i % 13 == 0 ? "\xDA" : "\xC0") + std::string(56, '\xC4') +
                (i % 13 == 0 ? "\xBF" : "\xD9") + "\r\n";
        continue;
      }
      std::string line;
      for (;;) {
        std::string word(1 + rng() % 9, ' ');
        for (char& c : word) c = letters[rng() % letters.size()];
        if (line.size() + word.size() + 1 > 55) break;
        line += word + " ";
      }
      line.resize(54, ' ');
      page += margin + "\xB3 " + line + "\xB3\r\n";
    }
    out << page << page_footer(p);
  }
}

// 10 MB of lines of about 145 characters, without a form feed.
void write_piece(const fs::path& path) {
  std::mt19937 rng(3);
  std::ofstream out(path, std::ios::binary);
  std::string line;
  for (std::size_t written = 0; written < 10'000'000; written += line.size()) {
    line.assign(100 + rng() % 90, 'x');
    for (char& c : line) c = static_cast<char>('a' + rng() % 26);
    for (std::size_t i = rng() % 8; i < line.size(); i += 4 + rng() % 8) line[i] = ' ';
    line += "\r\n";
    out << line;
  }
}

struct Run {
  bool ok = false;
  double seconds = 0;
  long peak_kib = 0;
};

// Runs the program with its arguments in `cwd`, standard input from `in`
// and standard output to `out` when given.
Run run(const std::vector<std::string>& argv, const fs::path& out = {}, const fs::path& in = {},
        const fs::path& cwd = {}) {
  Run result;
  // What is buffered must not go out twice, from the child too.
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    if (!in.empty() && !std::freopen(in.c_str(), "rb", stdin)) _exit(127);
    if (!out.empty() && !std::freopen(out.c_str(), "wb", stdout)) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peak_kib = usage.ru_maxrss;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::error_code ec;
    if (!dir.empty() && fs::is_regular_file(fs::path(dir) / name, ec)) return true;
  }
  return false;
}

double kib(const fs::path& file) { return static_cast<double>(fs::file_size(file)) / 1024; }

// The figures a case is held to.
struct Targets {
  double speed_vs_peer = 0;  // at least this many times the peer's pages a second
  double size_vs_peer = 0;   // at most this many times the peer's bytes (0: none)
};

constexpr double most_mib = 16;

// enscript + ps2pdf on the text, with `lines` lines a page: its time and
// its PDF's size in KiB, or nothing where they are not installed.
std::optional<std::pair<double, double>> peer(const fs::path& text, int lines) {
  if (!on_path("enscript") || !on_path("ps2pdf")) return std::nullopt;
  fs::path ps = text.string() + ".ps", pdf = text.string() + ".peer.pdf";
  Run e = run({"enscript", "-q", "-B", "-X", "ibmpc", "-M", "Letter", "-L", std::to_string(lines),
               "-f", "Courier10", "-o", ps.string(), text.string()});
  Run g = e.ok ? run({"ps2pdf", ps.string(), pdf.string()}) : Run{};
  std::optional<std::pair<double, double>> result;
  if (g.ok) result = {{e.seconds + g.seconds, kib(pdf)}};
  fs::remove(ps);
  fs::remove(pdf);
  return result;
}

// ref2pdf's run and PDF beside the peer's on the same text; false when
// ref2pdf failed or missed a target.
bool report(const std::string& what, const Run& r, const fs::path& pdf, const fs::path& text,
            int pages, int lines, const Targets& targets) {
  if (!r.ok || !fs::exists(pdf)) {
    std::printf("%s: the program failed\n", what.c_str());
    return false;
  }
  bool ok = true;
  const double peak_mib = r.peak_kib / 1024.0;
  const double size = kib(pdf);
  std::printf(
      "%s\n  ours:             %6.2f s, %6.0f pages/s, peak RSS %5.1f MiB, %5.2f KiB a page"
      " (%.0f bytes)\n",
      what.c_str(), r.seconds, pages / r.seconds, peak_mib, size / pages,
      static_cast<double>(fs::file_size(pdf)));
  if (peak_mib > most_mib) {
    std::printf("  MISSED: at most %.0f MiB\n", most_mib);
    ok = false;
  }
  if (auto p = peer(text, lines)) {
    const double speed = p->first / r.seconds, ratio = size / p->second;
    std::printf(
        "  enscript+ps2pdf:  %6.2f s, %6.0f pages/s, %5.2f KiB a page"
        " (ours: %.2fx its speed, %.2fx its size)\n",
        p->first, pages / p->first, p->second / pages, speed, ratio);
    if (speed < targets.speed_vs_peer) {
      std::printf("  MISSED: at least %.1fx its speed\n", targets.speed_vs_peer);
      ok = false;
    }
    if (targets.size_vs_peer > 0 && ratio > targets.size_vs_peer) {
      std::printf("  MISSED: at most %.2fx its size\n", targets.size_vs_peer);
      ok = false;
    }
  } else {
    std::printf("  enscript or ps2pdf is not installed: no peer to hold it to\n");
  }
  if (on_path("gzip")) {
    fs::path gz = text.string() + ".gz";
    if (run({"gzip", "-9", "-c", text.string()}, gz).ok) {
      std::printf("  gzip -9:          %5.2f KiB a page\n", kib(gz) / pages);
    }
    fs::remove(gz);
  }
  return ok;
}

// One text through ref2pdf (its PDF named after it) and its peers.
bool measure(const std::string& what, const fs::path& text, int pages, const Targets& targets) {
  fs::path pdf = text;
  pdf.replace_extension(".pdf");
  Run r = run({REF2PDF_EXE, "--paper", "letter", text.string()}, text.parent_path() / "ref2pdf.out",
              {}, text.parent_path());
  bool ok = report(what, r, pdf, text, pages, 66, targets);
  fs::remove(pdf);
  return ok;
}

// The bundled sample's manual: refbook --pdf beside enscript on MANUAL.REF.
bool measure_sample(const fs::path& dir) {
  fs::path work = dir / "sample";
  fs::create_directories(work);
  for (const auto& e : fs::directory_iterator(SAMPLE_DIR)) {
    fs::copy_file(e.path(), work / e.path().filename());
  }
  { std::ofstream(dir / "answer") << "60\n"; }
  Run r =
      run({REFBOOK_EXE, "--pdf", "--paper", "letter"}, dir / "refbook.out", dir / "answer", work);
  int pages = 0;
  if (std::ifstream ref(work / "MANUAL.REF", std::ios::binary); ref) {
    for (char c; ref.get(c);) pages += c == '\f';
  }
  return report("the sample's manual (refbook --pdf, " + std::to_string(pages) + " pages of 60)", r,
                work / "MANUAL.PDF", work / "MANUAL.REF", std::max(pages, 1), 60,
                {.speed_vs_peer = 0, .size_vs_peer = 1.0});
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("print_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  int failed = 0;
  for (int pages : {2000, 20000}) {
    fs::path text = dir / ("manual" + std::to_string(pages) + ".txt");
    write_manual(text, pages);
    // The 20,000 pages are there for the memory.
    failed += !measure(std::to_string(pages) + " manual pages", text, pages,
                       {.speed_vs_peer = pages == 2000 ? 5.0 : 0, .size_vs_peer = 0});
    fs::remove(text);
  }
  fs::path words = dir / "words.txt";
  write_random_words(words, 2000);
  failed += !measure("2000 pages of boxed random words with accents", words, 2000,
                     {.speed_vs_peer = 5.0, .size_vs_peer = 1.0});
  fs::remove(words);
  fs::path piece = dir / "piece.txt";
  write_piece(piece);
  std::ifstream lines(piece, std::ios::binary);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line);) ++count;
  int pages = static_cast<int>((count + 65) / 66);
  failed += !measure("a 10 MB text without form feeds (" + std::to_string(pages) + " pages of 66)",
                     piece, pages, {.speed_vs_peer = 5.0, .size_vs_peer = 0});
  fs::remove(piece);
  failed += !measure_sample(dir);
  fs::remove_all(dir);
  return failed == 0 ? 0 : 1;
}
