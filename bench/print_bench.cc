// Times ref2pdf on generated manuals of 2,000 and 20,000 pages of 60 lines
// (a help page of refbook: header, 52 text lines with box drawing and
// accented letters, footer) and reports pages per second and the peak
// resident memory of the program. A timed program, not a benchmark loop:
// one run of each is what a user waits for.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

void write_manual(const fs::path& path, int pages) {
  std::mt19937 rng(1);
  std::string words =
      "the cursor moves over a line of text and finds the word it seeks \x82t\x82 na\x8bve ";
  while (words.size() < 200) words += words;
  std::ofstream out(path, std::ios::binary);
  std::string margin(10, ' ');
  for (int p = 1; p <= pages; ++p) {
    std::string page = "\r\n" + margin +
                       "TAVRO(tm) Text Editing System             Reference Manual" +
                       "\r\n\r\n\r\n";
    for (int i = 0; i < 52; ++i) {
      if (i % 13 == 0) {
        page += margin + "\xDA" + std::string(56, '\xC4') + "\xBF\r\n";
      } else {
        page += margin + words.substr(rng() % 60, rng() % 59) + "\r\n";
      }
    }
    char footer[80];
    std::snprintf(footer, sizeof footer, "%-51sPage %2d", "TAVRO User Reference Manual", p);
    page += "\r\n\r\n" + margin + footer + "\r\n\f";
    out << page;
  }
}

// Runs ref2pdf on the text; returns the seconds it took and its peak RSS.
bool run(const fs::path& text, double* seconds, long* peak_kib) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::string in = text.string(), out = text.string() + ".pdf";
    execl(REF2PDF_EXE, "ref2pdf", "--paper", "letter", in.c_str(), out.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return false;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *peak_kib = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("print_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  int failed = 0;
  for (int pages : {2000, 20000}) {
    fs::path text = dir / ("MANUAL" + std::to_string(pages) + ".REF");
    write_manual(text, pages);
    double seconds = 0;
    long peak = 0;
    if (!run(text, &seconds, &peak)) {
      std::printf("%d pages: ref2pdf failed\n", pages);
      ++failed;
      continue;
    }
    std::printf("%6d pages: %.2f s, %.0f pages/s, peak RSS %.1f MiB, PDF %.1f MB\n", pages, seconds,
                pages / seconds, peak / 1024.0,
                static_cast<double>(fs::file_size(text.string() + ".pdf")) / 1e6);
  }
  fs::remove_all(dir);
  return failed == 0 ? 0 : 1;
}
