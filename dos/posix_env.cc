// The POSIX host: a case-sensitive file system made to answer DOS names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dos/env.h"
#include "dos/interrupt.h"
#include "dos/path.h"

namespace dos {
namespace {

#if defined(__linux__)
constexpr char kSourceAttribute[] = "user.tavro.source";
#endif

class PosixFile final : public File {
 public:
  // cut_at_close: the file was opened over old contents, which end where
  // the writing ends.
  explicit PosixFile(int fd, bool cut_at_close = false) : fd_(fd), cut_at_close_(cut_at_close) {
    struct stat st;
    may_wait_ = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
  }
  ~PosixFile() override { close(); }

  // A read or write that a signal broke off (only the handlers of
  // dos/interrupt.h break calls off) is the interrupt, not retried.
  // A pipe, a FIFO or a terminal may keep the call waiting: it is first
  // waited on beside the interrupt, which may come just before the call.
  std::ptrdiff_t read(char* buf, std::size_t n) override {
    if (may_wait_ && !wait_ready(fd_, false)) return -1;
    ssize_t got = ::read(fd_, buf, n);
    if (got < 0 && errno == EINTR) request_interrupt();
    return got < 0 ? -1 : got;
  }

  std::ptrdiff_t read_at(std::int64_t offset, char* buf, std::size_t n) override {
    ssize_t got = ::pread(fd_, buf, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) request_interrupt();
    return got < 0 ? -1 : got;
  }

  bool write(const char* buf, std::size_t n) override {
    while (n > 0) {
      if (may_wait_ && !wait_ready(fd_, true)) return false;
      ssize_t put = ::write(fd_, buf, n);
      if (put < 0) {
        if (errno == EINTR) request_interrupt();
        return false;
      }
      if (put == 0) return false;
      buf += put;
      n -= static_cast<std::size_t>(put);
      // A signal that cut a write to a pipe or a device short.
      if (n > 0 && interrupt_requested()) return false;
    }
    return true;
  }

  bool close() override {
    if (fd_ < 0) return true;
    bool cut = true;
    if (cut_at_close_) {
      off_t end = ::lseek(fd_, 0, SEEK_CUR);
      cut = end >= 0 && ::ftruncate(fd_, end) == 0;
    }
    int rc = ::close(fd_);
    fd_ = -1;
    // After EINTR the descriptor is gone on Linux; nothing is left to retry.
    return cut && (rc == 0 || errno == EINTR);
  }

 private:
  int fd_;
  bool cut_at_close_;
  bool may_wait_;
};

std::unique_ptr<File> wrap(int fd) {
  if (fd < 0) return nullptr;
  return std::make_unique<PosixFile>(fd);
}

bool lexists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals want but for letter case, the first in
// byte order when several do, or nothing.
std::optional<std::string> find_folded(const std::string& dir, const std::string& want) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (equal_ignoring_case(entry, want) && (!best || entry < *best)) best = std::string(entry);
  }
  ::closedir(d);
  return best;
}

class PosixEnv final : public Env {
 public:
  std::unique_ptr<File> open_read(const std::string& name) override {
    int fd = ::open(resolve(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    return wrap(fd);
  }

  std::unique_ptr<File> open_write(const std::string& name) override {
    return wrap(::open(resolve(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  }

  std::unique_ptr<File> open_overwrite(const std::string& name) override {
    int fd = ::open(resolve(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    // Only an ordinary file with old contents needs the cut; a device such
    // as /dev/null cannot be cut and has nothing to cut.
    struct stat st;
    bool cut = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    return std::make_unique<PosixFile>(fd, cut);
  }

  std::unique_ptr<File> create_new(const std::string& name) override {
    return wrap(
        ::open(resolve(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  }

  std::unique_ptr<File> create_new_like(const std::string& name, const std::string& like) override {
    struct stat old;
    if (::stat(resolve(like).c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return create_new(name);
    // Private at first: the old file's bits are set once its owner is.
    int fd =
        ::open(resolve(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    mode_t mode = old.st_mode & 07777;
    // Only root can give a file away; a file that changes owner does not
    // keep the set-user and set-group bits.
    struct stat now;
    if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      mode &= 01777;
    }
    if (::fchmod(fd, mode) != 0) {
      int err = errno;
      ::close(fd);
      ::unlink(resolve(name).c_str());
      errno = err;
      return nullptr;
    }
    return wrap(fd);
  }

  // A file system without extended attributes (or a host without them)
  // keeps no record: the set fails and the look-up finds none.
  bool set_source_record(const std::string& name, const std::string& source) override {
#if defined(__linux__)
    return ::setxattr(resolve(name).c_str(), kSourceAttribute, source.data(), source.size(), 0) ==
           0;
#else
    (void)name;
    (void)source;
    errno = ENOTSUP;
    return false;
#endif
  }

  std::optional<std::string> source_record(const std::string& name) override {
#if defined(__linux__)
    const std::string host = resolve(name);
    // A name fits the first buffer; a longer record is read at its size,
    // which may change between the two calls only under another writer.
    std::string value(256, '\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
      ssize_t n = ::getxattr(host.c_str(), kSourceAttribute, value.data(), value.size());
      if (n >= 0) {
        value.resize(static_cast<std::size_t>(n));
        return value;
      }
      if (errno != ERANGE) return std::nullopt;
      n = ::getxattr(host.c_str(), kSourceAttribute, nullptr, 0);
      if (n < 0) return std::nullopt;
      value.assign(static_cast<std::size_t>(n) + 1, '\0');
    }
#else
    (void)name;
#endif
    return std::nullopt;
  }

  FileKind kind_of(const std::string& name) override {
    struct stat st;
    if (::stat(resolve(name).c_str(), &st) != 0) return FileKind::missing;
    if (S_ISREG(st.st_mode)) return FileKind::regular;
    if (S_ISDIR(st.st_mode)) return FileKind::directory;
    return FileKind::other;
  }

  // The real user's permission, as access() judges it: root may write
  // any file of a file system mounted for writing. A name that designates
  // nothing, or that cannot be looked up, is left to the open to report.
  bool may_write(const std::string& name) override {
    if (::access(resolve(name).c_str(), W_OK) == 0) return true;
    return errno != EACCES && errno != EPERM && errno != EROFS;
  }

  std::optional<std::int64_t> file_size(const std::string& name) override {
    struct stat st;
    if (::stat(resolve(name).c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
  }

  bool exists(const std::string& name) override { return lexists(resolve(name)); }

  bool is_directory(const std::string& name) override {
    struct stat st;
    return ::stat(resolve(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool remove_file(const std::string& name) override {
    return ::unlink(resolve(name).c_str()) == 0;
  }

  bool remove_entry(const std::string& name) override {
    return ::remove(resolve(name).c_str()) == 0;
  }

  bool rename_file(const std::string& from, const std::string& to) override {
    return ::rename(resolve(from).c_str(), resolve(to).c_str()) == 0;
  }

  std::optional<std::vector<std::string>> list_names(const std::string& dir) override {
    std::string host = dir.empty() ? std::string(".") : resolve(dir);
    DIR* d = ::opendir(host.c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    return names;
  }

  std::string resolve(const std::string& dos_name) override {
    std::string name = dos_name;
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
    if (name.empty() || lexists(name)) return name;

    std::string out;
    std::size_t i = 0;
    while (i < name.size()) {
      std::size_t slash = name.find('/', i);
      std::size_t stop = slash == std::string::npos ? name.size() : slash;
      std::string part = name.substr(i, stop - i);
      std::string exact = out + part;
      if (part.empty() || part == "." || part == ".." || lexists(exact)) {
        out = exact;
      } else if (auto found = find_folded(out, part)) {
        out += *found;
      } else {
        // Nothing of this name: the rest is a new name, taken as given.
        return out + name.substr(i);
      }
      if (slash == std::string::npos) break;
      out += '/';
      i = slash + 1;
    }
    return out;
  }

  bool same_file(const std::string& a, const std::string& b) override {
    struct stat sa, sb;
    return ::stat(resolve(a).c_str(), &sa) == 0 && ::stat(resolve(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }

  std::string link_target(const std::string& name) override {
    std::string path = resolve(name);
    // Follow at most as many links as the kernel would before ELOOP.
    for (int hop = 0; hop < 40; ++hop) {
      char buf[PATH_MAX];
      ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
      if (n < 0) return path;
      std::string target(buf, static_cast<std::size_t>(n));
      if (target.front() == '/') {
        path = target;
      } else {
        std::size_t slash = path.rfind('/');
        path = slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
      }
    }
    return path;
  }

  std::unique_ptr<Lock> lock_directory(const std::string& dir) override {
    std::string host = dir.empty() ? std::string(".") : resolve(dir);
    int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory that cannot be opened to lock it cannot hold the
    // output either; the run finds that out where it reports it.
    if (fd < 0) return std::make_unique<Lock>();
    // flock, not fcntl: it belongs to this open directory, so it is held
    // by the run alone and not by every descriptor of the process, and
    // goes with the last descriptor when the process dies.
    if (!interrupt_requested() && ::flock(fd, LOCK_EX) == 0) return std::make_unique<HeldLock>(fd);
    int err = interrupt_requested() ? EINTR : errno;
    ::close(fd);
    if (err == EINTR) {
      request_interrupt();
      return nullptr;
    }
    // ENOLCK, EOPNOTSUPP and the like: a file system that cannot lock.
    return std::make_unique<Lock>();
  }

  bool interrupted() override { return interrupt_requested(); }

  std::string last_error() override { return std::strerror(errno); }

 private:
  class HeldLock final : public Lock {
   public:
    explicit HeldLock(int fd) : fd_(fd) {}
    ~HeldLock() override { ::close(fd_); }  // the lock goes with it

   private:
    int fd_;
  };
};

}  // namespace

Env& default_env() {
  static PosixEnv env;
  return env;
}

}  // namespace dos
