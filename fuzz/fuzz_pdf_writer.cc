// The PDF writer over random text: any bytes, in any code page, on any
// paper, with or without the header and a page length, must give a PDF
// whose structure holds (the cross-reference stream, every object where it
// says, every stream inflating, the page tree counted right, the document
// information and /ID there), and the same bytes when made again.
//
// The first byte chooses the options:
//   bit 0:    landscape;
//   bit 1:    the header line;
//   bit 2:    the paper, letter or a4;
//   bit 3:    page labels for the first two pages;
//   bits 4-7: the page length, 0 (pages kept whole), 20, 40, 66 ... (16 steps);
// the second byte, the code page (its value modulo the 11 of them). Where
// the second byte's quotient by 11 or bit 3 is not 0, the paper is another
// of the papers known by name instead: bits 2 and 3 and that quotient
// choose among them all.
//
// With FUZZ_PDF_DIR set, each PDF is also written there with the glyphs the
// text layer must give back (fuzz/run.sh hands them to qpdf and pdftotext).
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "dos/mem_env.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/pdf_structure.h"
#include "print/codepage.h"
#include "print/cp437.h"
#include "print/paper.h"
#include "print/pdf.h"

namespace {

using fuzz::show;
namespace pdf = fuzz::pdf;

constexpr std::array<int, 11> kCodepages = {437, 850, 852, 855, 857, 860, 861, 863, 865, 866, 869};
constexpr std::array<const char*, 2> kPapers = {"letter", "a4"};

struct Made {
  print::PdfOutcome outcome;
  std::string pdf;
};

Made make(const std::string& text, const print::PdfOptions& options) {
  dos::MemEnv env;
  env.put("IN.TXT", text);
  Made m;
  m.outcome = print::render_pdf(env, "IN.TXT", "OUT.PDF", options);
  if (auto out = env.get("OUT.PDF")) m.pdf = *out;
  return m;
}

// The leaves of the page tree, from node down.
FUZZ_NO_COVERAGE long count_pages(pdf::Document& doc, const pdf::Object& node, int depth) {
  FUZZ_CHECK(depth < 32, "a page tree too deep");
  const pdf::Dict* d = doc.resolve(node).dict();
  FUZZ_CHECK(d, "a page tree node that is no dictionary");
  const pdf::Object* type = pdf::get(*d, "Type");
  FUZZ_CHECK(type, "a page tree node without /Type");
  if (type->is_name("Page")) {
    const pdf::Object* contents = pdf::get(*d, "Contents");
    FUZZ_CHECK(contents && contents->ref(), "a page without a content stream");
    const pdf::Indirect& c = doc.object(contents->ref()->num);
    FUZZ_CHECK(c.is_stream, "/Contents is no stream");
    pdf::decoded(c);
    const pdf::Object* box = pdf::get(*d, "MediaBox");
    FUZZ_CHECK(box || pdf::get(*d, "Parent"), "a page without a /MediaBox");
    return 1;
  }
  FUZZ_CHECK(type->is_name("Pages"), "a page tree node of another /Type");
  const pdf::Object* kids = pdf::get(*d, "Kids");
  FUZZ_CHECK(kids && doc.resolve(*kids).array(), "a /Pages without /Kids");
  long n = 0;
  for (const pdf::Object& kid : *doc.resolve(*kids).array()) n += count_pages(doc, kid, depth + 1);
  FUZZ_CHECK(pdf::get_int(*d, "Count") == n, "/Count " + std::to_string(pdf::get_int(*d, "Count")) +
                                                 " over " + std::to_string(n) + " pages");
  return n;
}

FUZZ_NO_COVERAGE void check_structure(const std::string& file) {
  try {
    pdf::Document doc(file);
    doc.resolve_all();
    const pdf::Object* root = pdf::get(doc.trailer(), "Root");
    FUZZ_CHECK(root && root->ref(), "no /Root");
    const pdf::Dict* catalog = doc.resolve(*root).dict();
    FUZZ_CHECK(
        catalog && pdf::get(*catalog, "Type") && pdf::get(*catalog, "Type")->is_name("Catalog"),
        "/Root is no catalogue");
    const pdf::Object* pages = pdf::get(*catalog, "Pages");
    FUZZ_CHECK(pages, "a catalogue without /Pages");
    FUZZ_CHECK(count_pages(doc, *pages, 0) >= 1, "no page");

    const pdf::Object* id = pdf::get(doc.trailer(), "ID");
    FUZZ_CHECK(id && id->array() && id->array()->size() == 2 && (*id->array())[0].string() &&
                   (*id->array())[1].string(),
               "no /ID of two strings");
    const pdf::Object* info = pdf::get(doc.trailer(), "Info");
    FUZZ_CHECK(info, "no /Info");
    const pdf::Dict* i = doc.resolve(*info).dict();
    FUZZ_CHECK(i, "/Info is no dictionary");
    const pdf::Object* created = pdf::get(*i, "CreationDate");
    const pdf::Object* modified = pdf::get(*i, "ModDate");
    FUZZ_CHECK(created && modified && created->string() && modified->string() &&
                   *created->string() == *modified->string(),
               "CreationDate and ModDate are not the same date");
  } catch (const pdf::StructureError& e) {
    FUZZ_CHECK(false, std::string(e.what()) + "\nin:\n" + show(file, 4000));
  }
}

// The glyphs of the text that the text layer gives back, in UTF-8, without
// the blanks (which pdftotext lays out as it sees fit) and the line and page
// ends: what the writer draws, in the order the text has it.
FUZZ_NO_COVERAGE std::string drawn_glyphs(std::string_view text, int codepage) {
  const auto& glyphs = print::codepage_glyphs(codepage);
  std::string out;
  for (char ch : text.substr(0, text.find('\x1A'))) {
    if (ch == '\r' || ch == '\n' || ch == '\f' || ch == '\t') continue;
    char32_t g = glyphs[static_cast<unsigned char>(ch)];
    if (g == U' ' || g == U'\u00A0') continue;
    out += print::utf8(g);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The dates of the document information, fixed so that two runs agree.
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  print::PdfOptions options;
  options.landscape = data[0] & 1;
  options.header = data[0] & 2;
  options.header_name = "FUZZ.TXT";
  const std::size_t paper =
      static_cast<std::size_t>(data[1] / kCodepages.size()) * 4 + ((data[0] >> 2) & 3);
  if (paper < kPapers.size()) {
    options.paper = kPapers[paper];
  } else {
    const auto papers = print::known_papers();
    options.paper = papers[paper % papers.size()].name;
  }
  if (data[0] & 8) options.page_labels = {"i", "ii"};
  options.page_lines = (data[0] >> 4) == 0 ? 0 : 20 * static_cast<std::size_t>(data[0] >> 4);
  if ((data[0] >> 4) == 3) options.page_lines = 66;
  options.codepage = kCodepages[data[1] % kCodepages.size()];
  options.title = "fuzz";
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  Made first = make(text, options);
  FUZZ_CHECK(first.outcome.ok,
             "render_pdf failed: " + first.outcome.reason + "\nfor:\n" + show(text));
  check_structure(first.pdf);
  Made again = make(text, options);
  FUZZ_CHECK(again.outcome.ok && again.pdf == first.pdf, "a second run made other bytes");

  if (const char* dir = std::getenv("FUZZ_PDF_DIR")) {
    char name[32];
    std::snprintf(name, sizeof name, "%08zx",
                  std::hash<std::string>{}(std::string(reinterpret_cast<const char*>(data), size)));
    std::ofstream(std::string(dir) + "/" + name + ".pdf", std::ios::binary) << first.pdf;
    std::ofstream(std::string(dir) + "/" + name + ".in", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // The header adds its own words to the text layer.
    if (!options.header) {
      std::ofstream(std::string(dir) + "/" + name + ".want", std::ios::binary)
          << drawn_glyphs(text, options.codepage);
    }
  }
  return 0;
}
