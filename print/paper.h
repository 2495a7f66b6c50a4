// Paper sizes by name.
#ifndef PRINT_PAPER_H_
#define PRINT_PAPER_H_

#include <optional>
#include <span>
#include <string>

namespace print {

// A sheet, upright, in points (72 to the inch).
struct PaperSize {
  double width = 0;
  double height = 0;
};

struct Paper {
  const char* name;  // as the print system spells it
  PaperSize size;
};

// Every paper taken by name, in the order the print system lists them: a4
// and letter first.
std::span<const Paper> known_papers();

// The paper of that name, in any letter case, or the system's default
// paper for an empty name; nothing for a name that is not known.
std::optional<PaperSize> find_paper(const std::string& name);

// The name of the system's default paper: on Linux as libpaper finds it
// (the variable PAPERSIZE, the file PAPERCONF names, /etc/papersize, else
// its own default); on Windows that of the user's locale (letter where the
// locale prints on letter, as in the United States, Canada and Mexico,
// else a4). It may be a name that is not known.
std::string system_paper_name();

}  // namespace print

#endif  // PRINT_PAPER_H_
