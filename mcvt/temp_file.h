// New files made to be renamed over an output once it is complete, so that
// a failure never leaves a user with half a file in place of a whole one.
#ifndef MCVT_TEMP_FILE_H_
#define MCVT_TEMP_FILE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dos/env.h"

namespace mcvt {

// The directory part of a path as given: up to and including its last "/"
// or backslash, or else a drive "X:" ("C:NAME" lies in that drive's current
// directory); empty for a name in the current directory. The rest of the
// path is its last component.
std::string_view directory_part(std::string_view path);

struct TempFile {
  std::string name;
  std::unique_ptr<dos::File> file;
};

// Creates a file of a name not yet taken in the directory of `target`, so
// that renaming it over the target stays within one file system. Never
// opens an existing file or follows a link. Nothing when no such file can
// be created.
std::optional<TempFile> create_temp_beside(dos::Env& env, const std::string& target);

}  // namespace mcvt

#endif  // MCVT_TEMP_FILE_H_
