// DOS path names: the division of a path into drive, directory, name and
// extension, as the DOS runtime's fnsplit makes it.
#ifndef DOS_PATH_H_
#define DOS_PATH_H_

#include <string>
#include <string_view>

namespace dos {

struct PathParts {
  std::string drive;  // "C:" or empty
  std::string dir;    // up to and including the last slash or backslash
  std::string name;   // at most 8 characters
  std::string ext;    // from the last dot on, dot included, at most 4
};

// Leading blanks are skipped. The drive is the first two characters when the
// second is a colon. A last component of "." or ".." belongs to the
// directory. The name and extension are cut to the 8 and 4 bytes that a
// DOS directory entry holds, or, in a last component that is valid UTF-8,
// before the character that would be split; the drive and directory are
// kept whole.
PathParts split_path(std::string_view path);

// Letters A to Z and a to z are equal; nothing else is folded.
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace dos

#endif  // DOS_PATH_H_
