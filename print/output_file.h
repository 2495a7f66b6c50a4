// A file written whole or not at all.
#ifndef PRINT_OUTPUT_FILE_H_
#define PRINT_OUTPUT_FILE_H_

#include <cstddef>
#include <cstdio>
#include <string>

namespace print {

// Writes go to a temporary file in the directory of the final file, which
// commit() renames over it; an output that is abandoned (not committed)
// leaves nothing behind. A name that is a symbolic link is followed to the
// file it finally designates, so the link stays a link; when that is not a
// plain file or nothing at all (a device such as a printer port), it is
// written in place.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // False, with the system's reason, when the output cannot be opened.
  bool open(const std::string& name, std::string* reason);
  // False when the system refuses the bytes; the reason is kept for
  // commit() to report.
  bool write(const char* data, std::size_t n);
  // The system's reason for the first write that failed, or nothing.
  std::string write_failure() const;
  // Writes out what is buffered, closes the file and puts it in place.
  bool commit(std::string* reason);

 private:
  void abandon();

  std::FILE* file_ = nullptr;
  std::string target_;
  std::string temp_;  // empty when writing in place
  int write_errno_ = 0;
};

}  // namespace print

#endif  // PRINT_OUTPUT_FILE_H_
