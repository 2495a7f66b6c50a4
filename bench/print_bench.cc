// Times ref2pdf on generated texts and reports pages per second, the peak
// resident memory of the program and the bytes of PDF a page:
//   - manuals of 2,000 and 20,000 pages of 60 lines (a help page of
//     refbook: header, 52 text lines with box drawing and accented letters,
//     footer);
//   - 2,000 pages of boxed random words with accents, text that gzip can
//     do little with, where the PDF's size is mostly the text's own;
//   - a 10 MB text without form feeds, as a CHUNKER piece is.
// Beside ref2pdf, where they are installed, enscript + ps2pdf on the same
// text (the plain route to a PDF of a text, though it prints box drawing as
// '?') and gzip -9 (the floor for the size). A timed program, not a
// benchmark loop: one run of each is what a user waits for.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs the program with its arguments, standard output to `out` when given.
Run run(const std::vector<std::string>& argv, const fs::path& out = {}) {
  Run result;
  // What is buffered must not go out twice, from the child too.
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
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

// One text through ref2pdf and its peers; false when ref2pdf failed or
// missed a target: under 64 MiB always, and most_seconds.
bool measure(const std::string& what, const fs::path& text, int pages,
             double most_seconds = std::numeric_limits<double>::infinity()) {
  fs::path pdf = text.string() + ".pdf";
  Run r = run({REF2PDF_EXE, "--paper", "letter", text.string(), "-o", pdf.string()});
  if (!r.ok) {
    std::printf("%s: ref2pdf failed\n", what.c_str());
    return false;
  }
  double peak_mib = r.peak_kib / 1024.0;
  std::printf(
      "%s\n  ref2pdf:          %6.2f s, %6.0f pages/s, peak RSS %5.1f MiB, %5.2f KiB a page\n",
      what.c_str(), r.seconds, pages / r.seconds, peak_mib, kib(pdf) / pages);
  if (on_path("enscript") && on_path("ps2pdf")) {
    fs::path ps = text.string() + ".ps", peer = text.string() + ".peer.pdf";
    Run e = run({"enscript", "-q", "-B", "-X", "ibmpc", "-M", "Letter", "-L", "66", "-f",
                 "Courier10", "-o", ps.string(), text.string()});
    Run g = e.ok ? run({"ps2pdf", ps.string(), peer.string()}) : Run{};
    if (g.ok) {
      double seconds = e.seconds + g.seconds;
      std::printf(
          "  enscript+ps2pdf:  %6.2f s, %6.0f pages/s, %5.2f KiB a page"
          " (ref2pdf: %.2fx its speed, %.2fx its size)\n",
          seconds, pages / seconds, kib(peer) / pages, seconds / r.seconds, kib(pdf) / kib(peer));
    }
    fs::remove(ps);
    fs::remove(peer);
  }
  if (on_path("gzip")) {
    fs::path gz = text.string() + ".gz";
    if (run({"gzip", "-9", "-c", text.string()}, gz).ok) {
      std::printf("  gzip -9:          %5.2f KiB a page\n", kib(gz) / pages);
    }
    fs::remove(gz);
  }
  fs::remove(pdf);
  bool ok = peak_mib < 64 && r.seconds <= most_seconds;
  if (peak_mib >= 64) std::printf("  MISSED: under 64 MiB\n");
  if (r.seconds > most_seconds) std::printf("  MISSED: %.1f s at most\n", most_seconds);
  return ok;
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("print_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  int failed = 0;
  // At least 500 pages a second.
  for (int pages : {2000, 20000}) {
    fs::path text = dir / ("MANUAL" + std::to_string(pages) + ".REF");
    write_manual(text, pages);
    failed += !measure(std::to_string(pages) + " manual pages", text, pages, pages / 500.0);
    fs::remove(text);
  }
  fs::path words = dir / "WORDS.TXT";
  write_random_words(words, 2000);
  // No speed to keep here: the case is there for the size.
  failed += !measure("2000 pages of boxed random words", words, 2000);
  fs::remove(words);
  fs::path piece = dir / "PIECE.001";
  write_piece(piece);
  std::ifstream lines(piece, std::ios::binary);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line);) ++count;
  int pages = static_cast<int>((count + 65) / 66);
  failed += !measure("a 10 MB text without form feeds (" + std::to_string(pages) + " pages of 66)",
                     piece, pages, 3.0);
  fs::remove_all(dir);
  return failed == 0 ? 0 : 1;
}
