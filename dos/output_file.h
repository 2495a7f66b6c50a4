// A file written whole or not at all.
//
// The bytes go to a new temporary file beside the final one, which is
// renamed over it only once the run has written and closed it without
// fault; a run that fails, gives up or is interrupted removes it, and the
// old file stays byte for byte what it was. Beside it means in the
// directory of the file finally replaced: a symbolic link is followed to
// its last target, which the new file replaces, so the link stays a link
// and the rename never crosses file systems. The temporary file is made
// exclusively, never through a link, with the old file's permission bits,
// and is named after the final file: NAME.PID-N.tmp (PID the process's
// number, N counting from 0 past names already taken), never a name of the
// form NAME.001 to NAME.999. An output that exists and is not a regular
// file (a device, a FIFO), or a link to one, cannot be replaced: it is
// written in place, and commit() has nothing to rename.
//
//   dos::OutputFile out(env);
//   std::unique_ptr<dos::File> file = out.open("MANUAL.REF");
//   if (!file) ... "could not open for write" ...
//   dos::Writer w(std::move(file), dos::Mode::text);
//   ... writes, checking env.interrupted() between blocks ...
//   bool ok = w.close() && out.commit();  // a failed rename is a failed close
//
// Once the run is interrupted, every write to the file handed out fails,
// so that a run stops at its next block whatever it is doing; a caller
// that meets a failed write looks at env.interrupted() before it reports
// one. The file handed out must be closed (by the caller, directly or through
// its Writer) before commit(). An OutputFile destroyed without a commit()
// that succeeded removes its temporary file; so does abandon(). While the
// temporary file exists it is tracked (dos/interrupt.h), so that finish()
// removes it too.
#ifndef DOS_OUTPUT_FILE_H_
#define DOS_OUTPUT_FILE_H_

#include <memory>
#include <string>

#include "dos/env.h"

namespace dos {

class OutputFile {
 public:
  explicit OutputFile(Env& env) : env_(env) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { abandon(); }

  // The file to write instead of `name` (a DOS name), or nullptr when it
  // cannot be made (a directory of that name, a directory that cannot be
  // written) or would replace a file that the user may not write
  // (Env::may_write), which is refused before anything is made; reason()
  // then has the system's words. One open per object.
  //
  // A program whose temporary file has a name of its own (MCVT's
  // MCVT___.TMP) gives it as temp_name: the file is then made under that
  // name in the same directory, after whatever had the name there is
  // removed. Two runs must then not use the directory at once: the caller
  // holds the directory's lock (output_directory()) until commit() or
  // abandon(). Such a temporary file is made even where the final name is
  // a directory; the rename at commit() then fails, as the program's own
  // rules have it.
  std::unique_ptr<File> open(const std::string& name, const std::string& temp_name = {});

  // As open(), for a caller that would otherwise remove an existing
  // `name` before writing anew: that file itself, when it is a regular
  // file and no link, is renamed to the temporary name and written over
  // there from its start, so that its blocks and cached pages are used
  // again rather than freed and taken anew. Its old bytes are lost from
  // then on, whatever follows; its identity and permissions stay. Anything
  // else is opened as open() opens it.
  std::unique_ptr<File> open_reusing(const std::string& name);

  // Puts the closed temporary file in place of the final one. False, and
  // the temporary file removed, when the rename fails (reason() says why)
  // or when the run was interrupted before it: the old file then stays. An
  // interrupt that arrives during the rename takes effect after it.
  bool commit();
  // The same, but taken even once the run was interrupted: for the last
  // file of several that a run puts in place together, the first of them
  // already renamed, so that an interrupt that arrives between the renames
  // takes effect after all of them.
  bool commit_even_if_interrupted();

  // Removes the temporary file, if there is one that was not committed.
  void abandon();

  // The file finally replaced (or written in place): `name` resolved and
  // its links followed.
  const std::string& target() const { return target_; }
  // The temporary file's name; empty when writing in place.
  const std::string& temporary() const { return temp_; }
  bool in_place() const { return in_place_; }
  // The system's words for the failed open or rename.
  const std::string& reason() const { return reason_; }

 private:
  std::unique_ptr<File> create(const std::string& temp);

  Env& env_;
  std::string target_;
  std::string temp_;
  std::string temp_host_;  // as tracked for finish()
  std::string reason_;
  bool in_place_ = false;
  bool pending_ = false;  // a temporary file exists and is neither renamed nor removed
};

// The directory part of a path as given: up to and including its last "/"
// or backslash, or else a drive "X:" ("C:NAME" lies in that drive's current
// directory); empty for a name in the current directory.
std::string directory_part(const std::string& path);

// The directory of the file that writing `name` finally replaces, its
// links followed: the one to lock for a run that replaces it.
std::string output_directory(Env& env, const std::string& name);

}  // namespace dos

#endif  // DOS_OUTPUT_FILE_H_
