/*
 * Turns a paper name into a width and height in points by a linear search of a fixed table. An
 * empty name is first replaced by the system's default, taken from libpaper or, on Windows, from
 * the locale, and then goes through the same search as a given one. Libpaper supplies only that
 * name here; the sizes come from the table on either platform.
 */
#include "print/paper.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#ifdef _WIN32
#include "dos/program.h"
#else
#include <paper.h>
#endif

namespace print {
namespace {

// The sizes libpaper gives each name, to the micropoint it keeps them in,
// so that a PDF is the same whichever build makes it. Ledger is the only
// sheet listed wider than high, as libpaper has it.
constexpr Paper kPapers[] = {
    {"a4", {595.275591, 841.889764}},
    {"letter", {612, 792}},
    {"note", {612, 792}},
    {"legal", {612, 1008}},
    {"executive", {522, 756}},
    {"halfletter", {396, 612}},
    {"halfexecutive", {378, 522}},
    {"11x17", {792, 1224}},
    {"statement", {396, 612}},
    {"folio", {612, 936}},
    {"quarto", {610, 780}},
    {"10x14", {720, 1008}},
    {"ledger", {1224, 792}},
    {"tabloid", {792, 1224}},
    {"a0", {2383.937008, 3370.393701}},
    {"a1", {1683.779528, 2383.937008}},
    {"a2", {1190.551181, 1683.779528}},
    {"a3", {841.889764, 1190.551181}},
    {"a5", {419.527559, 595.275591}},
    {"a6", {297.637795, 419.527559}},
    {"a7", {209.76378, 297.637795}},
    {"a8", {147.401575, 209.76378}},
    {"a9", {104.88189, 147.401575}},
    {"a10", {73.700787, 104.88189}},
    {"b0", {2834.645669, 4008.188976}},
    {"b1", {2004.094488, 2834.645669}},
    {"b2", {1417.322835, 2004.094488}},
    {"b3", {1000.629921, 1417.322835}},
    {"b4", {708.661417, 1000.629921}},
    {"b5", {498.897638, 708.661417}},
    {"b6", {354.330709, 498.897638}},
    {"b7", {249.448819, 354.330709}},
    {"b8", {175.748031, 249.448819}},
    {"b9", {124.724409, 175.748031}},
    {"b10", {87.874016, 124.724409}},
    {"c2", {1298.267717, 1836.850394}},
    {"c3", {918.425197, 1298.267717}},
    {"c4", {649.133858, 918.425197}},
    {"c5", {459.212598, 649.133858}},
    {"c6", {323.149606, 459.212598}},
    {"c7", {229.606299, 323.149606}},
    {"c8", {161.574803, 229.606299}},
    {"DL", {311.811024, 623.622047}},
    {"Comm10", {297, 684}},
    {"Monarch", {279, 540}},
    {"archE", {2592, 3456}},
    {"archD", {1728, 2592}},
    {"archC", {1296, 1728}},
    {"archB", {864, 1296}},
    {"archA", {648, 864}},
    {"flsa", {612, 936}},
    {"flse", {612, 936}},
    {"csheet", {1224, 1584}},
    {"dsheet", {1584, 2448}},
    {"esheet", {2448, 3168}},
};

// Walks both names together and stops at the first difference or at the end of the shorter one.
bool same_name(const char* known, const std::string& name) {
  std::size_t i = 0;
  for (; known[i] != '\0' && i < name.size(); ++i) {
    // The casts matter: std::tolower is undefined for a negative char, which a byte above 127 can
    // be.
    if (std::tolower(static_cast<unsigned char>(known[i])) !=
        std::tolower(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  // Both must end together, so a prefix is no match: "a4" against "a44" stops at i = 2 with known
  // used up but name.size() 3.
  return known[i] == '\0' && i == name.size();
}

}  // namespace

std::span<const Paper> known_papers() { return kPapers; }

std::optional<PaperSize> find_paper(const std::string& name) {
  // A default the table lacks ends in nullopt, just like an unknown name given outright.
  const std::string wanted = name.empty() ? system_paper_name() : name;
  for (const Paper& paper : kPapers) {
    if (same_name(paper.name, wanted)) return paper.size;
  }
  return std::nullopt;
}

#ifdef _WIN32
std::string system_paper_name() { return dos::locale_paper(); }
#else
std::string system_paper_name() {
  paperinit();
  char* system = systempapername();
  // Copied into a std::string before the free below, since systempapername() hands over allocated
  // memory; free() accepts the null of the fallback case.
  std::string name = system ? system : defaultpapername();
  std::free(system);
  paperdone();
  return name;
}
#endif

}  // namespace print
