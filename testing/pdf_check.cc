#include "testing/pdf_check.h"

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>

#include "testing/testing.h"

namespace testing_support {

namespace {

const char* const kReaders[] = {"pdftotext", "pdftoppm", "pdffonts", "mutool", "gs", "qpdf"};

std::optional<fs::path> on_path(const std::string& name) {
#ifdef _WIN32
  const char separator = ';';
  const std::string file = name + ".exe";
#else
  const char separator = ':';
  const std::string& file = name;
#endif
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, separator);) {
    if (dir.empty()) continue;
    fs::path p = fs::path(dir) / file;
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    lines.emplace_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The lines of `text` that none of the prefixes begins.
std::string other_lines(std::string_view text, const std::vector<std::string_view>& ordinary) {
  std::string out;
  for (const std::string& line : lines_of(text)) {
    bool known = line.empty();
    for (std::string_view p : ordinary) known = known || line.starts_with(p);
    if (!known) out += line + "\n";
  }
  return out;
}

// The columns of a table whose heading is underlined by runs of dashes.
std::vector<std::string> columns(const std::string& rule, const std::string& row) {
  std::vector<std::string> cells;
  for (std::size_t from = 0; from < rule.size();) {
    std::size_t end = rule.find(' ', from);
    if (end == std::string::npos) end = rule.size();
    std::string cell = from < row.size() ? row.substr(from, end - from) : "";
    cell.erase(cell.find_last_not_of(' ') + 1);
    cell.erase(0, cell.find_first_not_of(' ') == std::string::npos ? cell.size()
                                                                   : cell.find_first_not_of(' '));
    cells.push_back(cell);
    from = rule.find_first_not_of(' ', end);
    if (from == std::string::npos) break;
  }
  return cells;
}

std::vector<PdfFont> parse_fonts(const std::string& table) {
  std::vector<PdfFont> fonts;
  std::vector<std::string> lines = lines_of(table);
  if (lines.size() < 2) return fonts;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    std::vector<std::string> c = columns(lines[1], lines[i]);
    if (c.size() < 6) continue;
    fonts.push_back({.name = c[0],
                     .type = c[1],
                     .encoding = c[2],
                     .embedded = c[3] == "yes",
                     .subset = c[4] == "yes",
                     .to_unicode = c[5] == "yes"});
  }
  return fonts;
}

}  // namespace

std::vector<std::string> missing_pdf_readers() {
  std::vector<std::string> missing;
  for (const char* reader : kReaders) {
    if (!on_path(reader)) missing.emplace_back(reader);
  }
  return missing;
}

PdfCheck check_pdf(const fs::path& pdf_path) {
  PdfCheck check;
  TempDir scratch;
  const std::string pdf = fs::absolute(pdf_path).string();

  // Runs a reader on `options`, the file and `after`; what it said beyond
  // its ordinary output becomes the complaint, through `complaint_of`
  // (stdout, stderr).
  auto run = [&](const std::string& reader, const std::vector<std::string>& options,
                 const std::vector<std::string>& after,
                 auto complaint_of) -> std::optional<RunResult> {
    std::string command = reader;
    for (const std::string& o : options) command += " " + o;
    std::optional<fs::path> exe = on_path(reader);
    if (!exe) {
      if (check.missing.empty() || check.missing.back() != reader) check.missing.push_back(reader);
      return std::nullopt;
    }
    std::vector<std::string> args = options;
    args.push_back(pdf);
    args.insert(args.end(), after.begin(), after.end());
    for (const std::string& a : after) command += " " + a;
    RunResult r = run_program(exe->string(), args, scratch.path());
    check.reports.push_back({.command = command,
                             .exit_status = r.exit_status,
                             .complaint = complaint_of(r.out, r.err)});
    return r;
  };
  auto stderr_only = [](const std::string&, const std::string& err) { return err; };

  if (auto r = run("pdftotext", {"-layout", "-enc", "UTF-8"}, {"-"}, stderr_only))
    check.text = r->out;
  if (auto r = run("pdffonts", {}, {}, stderr_only)) check.fonts = parse_fonts(r->out);
  // A few dots an inch: the fonts and every drawing operator are still
  // gone through, at a fraction of the time and space.
  const std::string root = (scratch.path() / "page").string();
  run("pdftoppm", {"-r", "18", "-gray"}, {root}, stderr_only);
  for (const auto& e : fs::directory_iterator(scratch.path())) fs::remove(e.path());

  // Debian's MuPDF is built without colour management and says so each
  // time it draws; that is about the reader, not the file.
  auto mupdf = [](const std::string&, const std::string& err) {
    return other_lines(err, {"warning: ICC support is not available"});
  };
  run("mutool", {"info"}, {}, mupdf);
  // Without -o the pages are drawn and thrown away.
  run("mutool", {"draw", "-q", "-r", "18"}, {}, mupdf);

  // Ghostscript tells of what it repaired or ignored on its standard
  // output, after the banner and the page numbers; -q would silence that
  // too.
  run("gs", {"-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage"}, {},
      [](const std::string& out, const std::string& err) {
        return err + other_lines(out, {"GPL Ghostscript ", "Copyright (C) ",
                                       "This software is supplied under", "see the file COPYING",
                                       "Processing pages ", "Page ", "Loading font "});
      });

  run("qpdf", {"--check"}, {}, [](const std::string& out, const std::string& err) {
    const std::string clean = "No syntax or stream encoding errors found";
    return out.find(clean) == std::string::npos ? err + out : err;
  });
  return check;
}

bool PdfCheck::accepted() const {
  if (!missing.empty() || reports.empty()) return false;
  for (const PdfReaderReport& r : reports) {
    if (r.exit_status != 0 || !r.complaint.empty()) return false;
  }
  return true;
}

std::string PdfCheck::complaints() const {
  std::string out;
  for (const std::string& m : missing) out += m + " is not installed\n";
  for (const PdfReaderReport& r : reports) {
    if (r.exit_status == 0 && r.complaint.empty()) continue;
    out += r.command + " (status " + std::to_string(r.exit_status) + "):\n" + r.complaint;
    if (!out.ends_with('\n')) out += '\n';
  }
  return out;
}

std::vector<std::string> PdfCheck::pages() const {
  std::vector<std::string> pages;
  std::size_t from = 0;
  for (std::size_t ff; (ff = text.find('\f', from)) != std::string::npos; from = ff + 1) {
    pages.push_back(text.substr(from, ff - from));
  }
  return pages;
}

}  // namespace testing_support
