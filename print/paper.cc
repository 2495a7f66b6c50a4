#include "print/paper.h"

#include <strings.h>

namespace print {

std::optional<PaperSize> find_paper(const std::string& name) {
  if (name.empty() || strcasecmp(name.c_str(), "letter") == 0) return PaperSize{612, 792};
  if (strcasecmp(name.c_str(), "a4") == 0) return PaperSize{595.276, 841.89};
  return std::nullopt;
}

}  // namespace print
