// Paper sizes by name.
#ifndef PRINT_PAPER_H_
#define PRINT_PAPER_H_

#include <optional>
#include <string>

namespace print {

// A sheet, upright, in points (72 to the inch).
struct PaperSize {
  double width = 0;
  double height = 0;
};

// The paper of that name, in any letter case, or the system's default
// paper for an empty name; nothing for a name that is not known.
std::optional<PaperSize> find_paper(const std::string& name);

}  // namespace print

#endif  // PRINT_PAPER_H_
