// The operating system as the three programs see it: files by DOS name,
// their sizes, removal and renaming, the locks that keep two runs apart,
// and whether the user has asked the run to stop. Everything above this interface is
// platform-neutral; the host variant is chosen in CMake (posix_env.cc or
// windows_env.cc), and MemEnv stands in for it in tests.
#ifndef DOS_ENV_H_
#define DOS_ENV_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace dos {

// An open file: raw bytes, no translation, no buffering. The text and
// binary streams of stream.h add both on top.
class File {
 public:
  virtual ~File() = default;

  // Reads up to n bytes. Returns the number read, 0 at the end of the file,
  // or -1 on a read error.
  virtual std::ptrdiff_t read(char* buf, std::size_t n) = 0;

  // Reads up to n bytes from the given offset; several threads may read one
  // file so at once. A caller reads a file either so or with read(), not
  // both. Returns as read() does. A file opened for writing cannot be read.
  virtual std::ptrdiff_t read_at(std::int64_t offset, char* buf, std::size_t n) {
    (void)offset;
    (void)buf;
    (void)n;
    return -1;
  }

  // Writes all n bytes, or returns false.
  virtual bool write(const char* buf, std::size_t n) = 0;

  // Releases the file. Returns false when the system reports that the close
  // failed. A second call does nothing and returns true.
  virtual bool close() = 0;
};

// What a name finally designates, links followed.
enum class FileKind { missing, regular, directory, other };

// An exclusive lock on a directory, held until it is destroyed; a process
// that dies loses it at once.
class Lock {
 public:
  virtual ~Lock() = default;
};

class Env {
 public:
  virtual ~Env() = default;

  // Opens an existing file for reading. A directory is not a file: opening
  // one fails, as it does on DOS.
  virtual std::unique_ptr<File> open_read(const std::string& name) = 0;

  // Creates the file, or empties it if it exists (DOS "w" and O_TRUNC).
  virtual std::unique_ptr<File> open_write(const std::string& name) = 0;

  // Opens the file for writing from its start without emptying it first,
  // creating it when it does not exist; its close() then cuts it to the
  // bytes written. Writing over a file again so reuses its blocks instead of
  // freeing them all at the open, and, as with open_write, the file keeps
  // its identity, owner and permissions. A host that cannot do this empties
  // the file at the open, which leaves the same bytes.
  virtual std::unique_ptr<File> open_overwrite(const std::string& name) { return open_write(name); }

  // Creates a new file that must not exist yet, never through a symbolic
  // link, with ordinary read and write permission.
  virtual std::unique_ptr<File> create_new(const std::string& name) = 0;

  // As create_new, but with the permission bits (and, where the system
  // allows, the owner) of the existing file `like`, whose place the new
  // file is to take; ordinary permission when `like` does not exist.
  virtual std::unique_ptr<File> create_new_like(const std::string& name, const std::string& like) {
    (void)like;
    return create_new(name);
  }

  // A device, a FIFO and the like are "other": they cannot be replaced by
  // a new file, only written in place.
  virtual FileKind kind_of(const std::string& name) = 0;

  // False when the file exists and the user of the run may not write it
  // (the real user's write permission; the read-only attribute on
  // Windows): an output that would replace it is refused, as DOS refuses
  // to open a read-only file for writing. True for a file that does not
  // exist.
  virtual bool may_write(const std::string& name) {
    (void)name;
    return true;
  }

  // The name of the file a piece was split from, as recorded beside the
  // piece's bytes (an extended attribute, an alternate data stream), so
  // that pieces of two files that share a piece name are told apart.
  // set_source_record returns false where nothing can be recorded;
  // source_record gives nothing for a file without a record.
  virtual bool set_source_record(const std::string& name, const std::string& source) {
    (void)name;
    (void)source;
    return false;
  }
  virtual std::optional<std::string> source_record(const std::string& name) {
    (void)name;
    return std::nullopt;
  }

  // The size the file system records for the file, or nothing.
  virtual std::optional<std::int64_t> file_size(const std::string& name) = 0;

  // True when a file or directory of that name exists (links not followed).
  virtual bool exists(const std::string& name) = 0;
  virtual bool is_directory(const std::string& name) = 0;

  virtual bool remove_file(const std::string& name) = 0;

  // Removes the entry as C's remove() does: a file, a symbolic link itself
  // (never what it leads to), or a directory that is empty. The default
  // suits a stand-in that holds no directory to remove.
  virtual bool remove_entry(const std::string& name) { return remove_file(name); }

  // Renames within one file system, replacing an existing file of the new
  // name in one step.
  virtual bool rename_file(const std::string& from, const std::string& to) = 0;

  // The names in the directory dir ("" for the current one), for a caller
  // that would otherwise look up hundreds of names that mostly do not
  // exist: on a case-sensitive host each such lookup searches the whole
  // directory. Nothing when it cannot be listed, or when the host finds
  // names regardless of case by itself and a lookup is as cheap.
  virtual std::optional<std::vector<std::string>> list_names(const std::string& dir) {
    (void)dir;
    return std::nullopt;
  }

  // The host name of the file a DOS name stands for. Backslashes separate
  // directories like slashes, and letters match regardless of case when no
  // entry has the exact name (the first match in byte order wins). A name
  // with no match resolves to itself, so a new file gets the name as given.
  virtual std::string resolve(const std::string& name) = 0;

  // True when both names lead to one existing file, through symbolic or
  // hard links alike: writing to one would then change the other.
  virtual bool same_file(const std::string& a, const std::string& b) = 0;

  // The file a name finally designates after following symbolic links, so
  // that replacing it keeps a user's link a link. Names that are not links
  // come back resolved but otherwise unchanged.
  virtual std::string link_target(const std::string& name) = 0;

  // Waits for the exclusive lock of the directory dir ("" for the current
  // one) and returns it; nothing, at once, when the wait was interrupted
  // (interrupted() is then true). A directory on a file system that cannot
  // lock gives a lock that holds nothing: the run goes on unlocked. The
  // lock is a property of the open directory, not a file in it, so nothing
  // is left behind. A run holds at most one lock at a time, so that no two
  // runs can each wait for the other.
  virtual std::unique_ptr<Lock> lock_directory(const std::string& dir) = 0;

  // True once the user asked the run to stop (dos/interrupt.h). Programs
  // look at it between blocks of work and before every final rename.
  virtual bool interrupted() = 0;

  // The system's own words for the last call of this thread that failed.
  virtual std::string last_error() = 0;

  // Runs body on a thread of its own, started into *thread. False, with
  // nothing started, when the system has no thread to give (a process
  // limit, no memory for its stack): the caller then does that work itself,
  // so that a run never stops for want of a thread.
  virtual bool start_thread(std::thread* thread, std::function<void()> body);
};

// Env::start_thread of every host: a std::thread, or false.
bool start_host_thread(std::thread* thread, std::function<void()> body);

inline bool Env::start_thread(std::thread* thread, std::function<void()> body) {
  return start_host_thread(thread, std::move(body));
}

inline bool start_host_thread(std::thread* thread, std::function<void()> body) {
  try {
    *thread = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The host's file system.
Env& default_env();

}  // namespace dos

#endif  // DOS_ENV_H_
