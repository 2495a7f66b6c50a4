// The PDF through cairo's PDF surface, with the font found by fontconfig
// and loaded by FreeType, and the paper size from libpaper.
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <paper.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "dos/output_file.h"
#include "print/codepage.h"
#include "print/cp437.h"
#include "print/pdf.h"
#include "print/text_pages.h"

namespace print {
namespace {

// PDF units are points, 72 to the inch.
constexpr double points_per_inch = 72;
constexpr double column_pitch = points_per_inch / 10;  // 10 characters an inch
constexpr double line_pitch = points_per_inch / 6;     // 6 lines an inch
constexpr double side_margin = points_per_inch / 4;
constexpr double top_margin = points_per_inch / 2;  // and bottom
// Antialiasing spreads the ink of a glyph on the edge of the printable area
// a little further; this keeps it inside.
constexpr double edge_slack = 1;

struct PaperSize {
  double width = 0;
  double height = 0;
};

// The paper by name, or the system's default paper.
std::optional<PaperSize> find_paper(const std::string& wanted, std::string* reason) {
  paperinit();
  std::string name = wanted;
  if (name.empty()) {
    char* system = systempapername();
    name = system ? system : defaultpapername();
    std::free(system);
  }
  std::optional<PaperSize> size;
  if (const struct paper* p = paperinfo(name.c_str())) {
    size = PaperSize{paperpswidth(p), paperpsheight(p)};
  } else {
    *reason = "unknown paper size '" + name + "'";
  }
  paperdone();
  return size;
}

struct FcDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct CairoDeleter {
  void operator()(cairo_font_face_t* f) const { cairo_font_face_destroy(f); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

const cairo_user_data_key_t ft_face_key{};

// The font face of the family, found by fontconfig. Fontconfig always offers
// some font; one of another family is a font that is not installed.
cairo_font_face_t* load_font(const std::string& family, std::string* reason) {
  std::unique_ptr<FcConfig, FcDeleter> config(FcInitLoadConfigAndFonts());
  std::unique_ptr<FcPattern, FcDeleter> pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result;
  std::unique_ptr<FcPattern, FcDeleter> match(
      config ? FcFontMatch(config.get(), pattern.get(), &result) : nullptr);
  bool found = false;
  FcChar8* file = nullptr;
  int index = 0;
  if (match && FcPatternGetString(match.get(), FC_FILE, 0, &file) == FcResultMatch) {
    FcChar8* name;
    for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &name) == FcResultMatch; ++i) {
      if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) {
        found = true;
      }
    }
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
  }
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (found && (FT_Init_FreeType(&library) != 0 ||
                FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) != 0)) {
    found = false;
  }
  if (!found) {
    if (library) FT_Done_FreeType(library);
    *reason = "the font '" + family + "' is not installed";
    if (family == default_font_family) {
      *reason += std::string(" (it comes with the package ") + default_font_package + ")";
    }
    return nullptr;
  }
  cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
  // The face, and the library that owns it, go when cairo is done with the
  // font, which may be after the surface that used it.
  struct Owner {
    FT_Library library;
    FT_Face face;
  };
  auto* owner = new Owner{library, face};
  cairo_font_face_set_user_data(font, &ft_face_key, owner, [](void* p) {
    auto* o = static_cast<Owner*>(p);
    FT_Done_Face(o->face);
    FT_Done_FreeType(o->library);
    delete o;
  });
  return font;
}

// A byte as drawn: its glyph in the font, and its text.
struct Cell {
  unsigned long glyph = 0;
  std::string text;
  // A space: no ink, and nothing to select at the end of a line.
  bool blank = false;
  // A space or a no-break space, which viewers take for a gap.
  bool spacing = false;
};

// The glyph of every byte, or the first byte whose glyph the font lacks.
bool map_cells(cairo_scaled_font_t* font, const std::string& family,
               const std::array<char32_t, 256>& glyphs, std::array<Cell, 256>* cells,
               std::string* reason) {
  FT_Face face = cairo_ft_scaled_font_lock_face(font);
  bool ok = face != nullptr;
  for (int b = 0; ok && b < 256; ++b) {
    char32_t cp = glyphs[static_cast<std::size_t>(b)];
    Cell& cell = (*cells)[static_cast<std::size_t>(b)];
    cell.glyph = FT_Get_Char_Index(face, cp);
    cell.text = utf8(cp);
    cell.blank = cp == U' ';
    cell.spacing = cp == U' ' || cp == 0x00A0;
    if (cell.glyph == 0 && !cell.blank) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
      *reason = "the font '" + family + "' has no glyph for " + code;
      ok = false;
    }
  }
  if (face) cairo_ft_scaled_font_unlock_face(font);
  if (!face) *reason = "the font '" + family + "' cannot be read";
  return ok;
}

// The glyphs of a text the font may lack in part, such as a file name: a
// character without a glyph of its own is drawn as the font's missing
// glyph, glyph 0, and keeps its text.
std::vector<Cell> cells_of(cairo_scaled_font_t* font, const std::u32string& text) {
  std::vector<Cell> cells;
  FT_Face face = cairo_ft_scaled_font_lock_face(font);
  for (char32_t cp : text) {
    cells.push_back(
        {.glyph = face ? FT_Get_Char_Index(face, cp) : 0, .text = utf8(cp), .blank = false});
  }
  if (face) cairo_ft_scaled_font_unlock_face(font);
  return cells;
}

struct Renderer {
  cairo_t* cr = nullptr;
  cairo_surface_t* surface = nullptr;
  PaperSize paper;
  cairo_scaled_font_t* font = nullptr;
  std::array<Cell, 256> cells;
  // Where the baseline lies below the top of its line, and how far the
  // font's ascent and descent reach beyond the line above and below.
  double baseline = 0;
  double overshoot = 0;
  const std::vector<std::string>* labels = nullptr;
  // The header's name and date, and the count of all pages; no name and
  // no date for no header.
  bool header = false;
  std::vector<Cell> header_name;
  std::vector<Cell> header_date;
  std::size_t total_pages = 0;
  // The pages put out so far.
  std::size_t pages = 0;
  std::vector<cairo_glyph_t> glyphs;
  std::string text;
  std::vector<cairo_text_cluster_t> clusters;

  const Cell& cell_at(const std::string& line, std::size_t col) const {
    return cells[static_cast<unsigned char>(line[col])];
  }
  void put_page(const TextPage& page);
  void draw_text(const TextPage& page);
  void draw_header();
  void show_run(const std::vector<Cell>& run, double x, double y);
};

void Renderer::put_page(const TextPage& page) {
  if (pages < labels->size()) {
    cairo_pdf_surface_set_page_label(surface, (*labels)[pages].c_str());
  }
  ++pages;
  if (header) draw_header();
  draw_text(page);
  cairo_show_page(cr);
}

void Renderer::show_run(const std::vector<Cell>& run, double x, double y) {
  if (run.empty()) return;
  glyphs.clear();
  text.clear();
  clusters.clear();
  for (std::size_t i = 0; i < run.size(); ++i) {
    glyphs.push_back({run[i].glyph, x + static_cast<double>(i) * column_pitch, y});
    text += run[i].text;
    clusters.push_back({static_cast<int>(run[i].text.size()), 1});
  }
  cairo_show_text_glyphs(cr, text.data(), static_cast<int>(text.size()), glyphs.data(),
                         static_cast<int>(glyphs.size()), clusters.data(),
                         static_cast<int>(clusters.size()),
                         static_cast<cairo_text_cluster_flags_t>(0));
}

void Renderer::draw_header() {
  std::string number = "Page " + std::to_string(pages) + " of " + std::to_string(total_pages);
  std::vector<Cell> page_run;
  for (char c : number) page_run.push_back(cells[static_cast<unsigned char>(c)]);
  // In the top margin, clear of the grid and of its overshoot: the
  // baseline two fifths of a line above the margin's edge.
  double y = top_margin - line_pitch * 0.4 - overshoot;
  double left = side_margin + edge_slack;
  double right = paper.width - side_margin - edge_slack;
  auto width = [](const std::vector<Cell>& run) {
    return static_cast<double>(run.size()) * column_pitch;
  };
  show_run(header_name, left, y);
  show_run(header_date, (paper.width - width(header_date)) / 2, y);
  show_run(page_run, right - width(page_run), y);
}

void Renderer::draw_text(const TextPage& page) {
  // The page on the grid, scaled down evenly when it is longer or wider
  // than the printable area, never split.
  double width = std::max<double>(1, static_cast<double>(page.columns())) * column_pitch;
  double height = std::max<std::size_t>(1, page.lines.size()) * line_pitch + 2 * overshoot;
  double room_x = paper.width - 2 * (side_margin + edge_slack);
  double room_y = paper.height - 2 * (top_margin + edge_slack);
  double scale = std::min({1.0, room_x / width, room_y / height});

  cairo_save(cr);
  cairo_translate(cr, side_margin + edge_slack, top_margin + edge_slack);
  cairo_scale(cr, scale, scale);
  double y = overshoot + baseline;
  for (const std::string& line : page.lines) {
    // Trailing blanks have no ink and no text worth selecting.
    std::size_t used = line.size();
    while (used > 0 && cells[static_cast<unsigned char>(line[used - 1])].blank) --used;
    if (used > 0) {
      glyphs.clear();
      text.clear();
      clusters.clear();
      // Each glyph is its own cluster, whose text the font's table of text
      // for its glyphs tells, except where blanks are: a viewer takes them
      // for gaps of any width, so the leading blanks and a run of more than
      // one carry their text as written, in a cluster of their own (a PDF
      // viewer reads the text of a cluster of several glyphs as it is
      // given). A line with a no-break space, which viewers take for a gap
      // too but cannot tell from one, is one cluster as a whole.
      bool whole = false;
      for (std::size_t col = 0; col < used && !whole; ++col) {
        whole = cell_at(line, col).spacing && !cell_at(line, col).blank;
      }
      for (std::size_t col = 0; col < used;) {
        std::size_t end = whole ? used : col + 1;
        if (!whole && cell_at(line, col).blank) {
          while (end < used && cell_at(line, end).blank) ++end;
          // A single blank between two words is a gap any viewer reads
          // right; a single leading one joins the glyph after it.
          if (end == col + 1 && col == 0) ++end;
        }
        std::size_t bytes = text.size();
        for (std::size_t k = col; k < end; ++k) {
          const Cell& cell = cell_at(line, k);
          glyphs.push_back({cell.glyph, static_cast<double>(k) * column_pitch, y});
          text += cell.text;
        }
        clusters.push_back({static_cast<int>(text.size() - bytes), static_cast<int>(end - col)});
        col = end;
      }
      cairo_show_text_glyphs(cr, text.data(), static_cast<int>(text.size()), glyphs.data(),
                             static_cast<int>(glyphs.size()), clusters.data(),
                             static_cast<int>(clusters.size()),
                             static_cast<cairo_text_cluster_flags_t>(0));
    }
    y += line_pitch;
  }
  cairo_restore(cr);
}

// The date of the text's last change, as the header shows it (local time).
std::string file_date(std::FILE* file) {
  struct stat st {};
  struct tm local {};
  char date[32] = "";
  if (fstat(fileno(file), &st) == 0 && localtime_r(&st.st_mtime, &local)) {
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  }
  return date;
}

// SOURCE_DATE_EPOCH as the creation date cairo takes, or nothing when it
// is not set or not a count of seconds.
std::string source_date() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (!epoch || !*epoch || std::strspn(epoch, "0123456789") != std::strlen(epoch)) return {};
  errno = 0;
  char* end = nullptr;
  unsigned long long seconds = std::strtoull(epoch, &end, 10);
  auto t = static_cast<std::time_t>(seconds);
  struct tm utc {};
  if (errno != 0 || static_cast<unsigned long long>(t) != seconds || !gmtime_r(&t, &utc)) return {};
  char date[64];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return date;
}

// The PDF on its way out; the system's reason for the first write that
// failed is kept for the report.
struct PdfSink {
  dos::Env& env;
  dos::File& file;
  std::string write_failure;
};

cairo_status_t write_out(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<PdfSink*>(closure);
  if (!out->write_failure.empty()) return CAIRO_STATUS_WRITE_ERROR;
  if (out->file.write(reinterpret_cast<const char*>(data), length)) return CAIRO_STATUS_SUCCESS;
  out->write_failure = out->env.last_error();
  return CAIRO_STATUS_WRITE_ERROR;
}

PdfOutcome failure(bool read_failed, std::string reason) {
  return {.ok = false, .read_failed = read_failed, .reason = std::move(reason)};
}

}  // namespace

bool pdf_available() { return true; }

PdfOutcome render_pdf(dos::Env& env, const std::string& in_path, const std::string& out_path,
                      const PdfOptions& options) {
  dos::OutputFile output(env);
  PdfOutcome outcome = render_pdf_uncommitted(env, in_path, output, out_path, options);
  if (outcome.ok && !output.commit()) return failure(false, output.reason());
  return outcome;
}

PdfOutcome render_pdf_uncommitted(dos::Env& env, const std::string& in_path,
                                  dos::OutputFile& output, const std::string& out_path,
                                  const PdfOptions& options) {
  std::string reason;
  std::optional<PaperSize> paper = find_paper(options.paper, &reason);
  if (!paper) return failure(false, reason);
  if (options.landscape) std::swap(paper->width, paper->height);
  std::unique_ptr<cairo_font_face_t, CairoDeleter> face(load_font(options.font_family, &reason));
  if (!face) return failure(false, reason);

  std::FILE* in = std::fopen(in_path.c_str(), "rb");
  if (!in) return failure(true, std::strerror(errno));
  if (options.on_text_open) options.on_text_open();
  int read_errno = 0;
  ByteSource source = [&](char* buf, std::size_t n) -> std::ptrdiff_t {
    std::size_t got = std::fread(buf, 1, n, in);
    if (got == 0 && std::ferror(in)) {
      read_errno = errno;
      return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
  };
  // "Page N of M" needs M before the first page: a pass that only counts.
  std::size_t total_pages = 0;
  if (options.header) {
    PageReader counter(source, options.page_lines);
    TextPage page;
    while (counter.next(&page)) ++total_pages;
    bool rewound = !counter.failed() && std::fseek(in, 0, SEEK_SET) == 0;
    if (!rewound) {
      if (!counter.failed()) read_errno = errno;
      std::fclose(in);  // read only: its close loses nothing
      return failure(true, std::strerror(read_errno));
    }
    total_pages = std::max<std::size_t>(1, total_pages);
  }
  PageReader pages(source, options.page_lines);

  std::unique_ptr<dos::File> file = output.open(out_path);
  if (!file) {
    std::fclose(in);  // read only: its close loses nothing
    return failure(false, output.reason());
  }
  PdfSink out{env, *file, {}};
  std::unique_ptr<cairo_surface_t, CairoDeleter> surface(
      cairo_pdf_surface_create_for_stream(write_out, &out, paper->width, paper->height));
  // Cairo takes only well-formed UTF-8: anything else would put the whole
  // surface in an error state.
  auto set_info = [&](cairo_pdf_metadata_t key, const std::string& value) {
    if (!value.empty())
      cairo_pdf_surface_set_metadata(surface.get(), key, valid_utf8(value).c_str());
  };
  set_info(CAIRO_PDF_METADATA_TITLE, options.title);
  set_info(CAIRO_PDF_METADATA_CREATOR, options.creator);
  set_info(CAIRO_PDF_METADATA_CREATE_DATE, source_date());
  std::vector<std::string> labels;
  for (const std::string& label : options.page_labels) labels.push_back(valid_utf8(label));

  std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
  cairo_set_font_face(cr.get(), face.get());
  std::unique_ptr<cairo_font_options_t, decltype(&cairo_font_options_destroy)> font_options(
      cairo_font_options_create(), cairo_font_options_destroy);
  // The glyphs sit on the printer's grid, not where hinting would put them.
  cairo_font_options_set_hint_metrics(font_options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(font_options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr.get(), font_options.get());

  // The font size that makes one character as wide as a column; a
  // monospaced font has that one advance for every glyph.
  cairo_set_font_size(cr.get(), 1);
  cairo_text_extents_t unit;
  cairo_text_extents(cr.get(), "M", &unit);
  double size = unit.x_advance > 0 ? column_pitch / unit.x_advance : line_pitch;
  cairo_set_font_size(cr.get(), size);
  cairo_font_extents_t extents;
  cairo_font_extents(cr.get(), &extents);

  Renderer renderer;
  renderer.cr = cr.get();
  renderer.surface = surface.get();
  renderer.paper = *paper;
  renderer.font = cairo_get_scaled_font(cr.get());
  renderer.labels = &labels;
  // The font's full height, ascent and descent, centred on the line: where
  // it is taller than a line, box-drawing lines overlap and join.
  renderer.baseline = line_pitch / 2 + (extents.ascent - extents.descent) / 2;
  renderer.overshoot = std::max(0.0, (extents.ascent + extents.descent - line_pitch) / 2);
  if (options.header) {
    renderer.header = true;
    renderer.header_name = cells_of(renderer.font, decode_utf8(options.header_name));
    renderer.header_date = cells_of(renderer.font, decode_utf8(file_date(in)));
    renderer.total_pages = total_pages;
  }

  bool ok = map_cells(renderer.font, options.font_family, codepage_glyphs(options.codepage),
                      &renderer.cells, &reason);
  TextPage page;
  while (ok && pages.next(&page)) renderer.put_page(page);
  // A PDF holds at least one page; an empty text prints as a blank one.
  if (ok && !pages.failed() && renderer.pages == 0) renderer.put_page(TextPage{});
  std::fclose(in);  // read only: its close loses nothing
  if (ok) {
    for (const OutlineEntry& entry : options.outline) {
      if (entry.page >= renderer.pages) continue;
      std::string link = "page=" + std::to_string(entry.page + 1);
      cairo_pdf_surface_add_outline(surface.get(), CAIRO_PDF_OUTLINE_ROOT,
                                    valid_utf8(entry.title).c_str(), link.c_str(),
                                    static_cast<cairo_pdf_outline_flags_t>(0));
    }
  }
  cr.reset();
  cairo_surface_finish(surface.get());
  cairo_status_t status = cairo_surface_status(surface.get());
  surface.reset();
  face.reset();

  // Closed before anything is reported: the temporary file goes with the
  // output on every path.
  bool closed = file->close();
  std::string close_failure = closed ? std::string() : env.last_error();
  if (!ok) return failure(false, reason);
  if (pages.failed()) return failure(true, std::strerror(read_errno));
  if (status != CAIRO_STATUS_SUCCESS) {
    // A write that failed shows as cairo's status; the system's reason is
    // the output's to tell.
    return failure(false,
                   out.write_failure.empty() ? cairo_status_to_string(status) : out.write_failure);
  }
  if (!closed) return failure(false, close_failure);
  return {.ok = true, .read_failed = false, .reason = {}};
}

}  // namespace print
