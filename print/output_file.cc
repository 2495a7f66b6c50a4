#include "print/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace print {
namespace {

// The file a name finally designates after its symbolic links.
std::string follow_links(std::string path) {
  // No more hops than the kernel allows before ELOOP.
  for (int hop = 0; hop < 40; ++hop) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0) break;
    std::string target(buf, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (target.front() != '/' && slash != std::string::npos)
      target = path.substr(0, slash + 1) + target;
    path = target;
  }
  return path;
}

}  // namespace

OutputFile::~OutputFile() { abandon(); }

void OutputFile::abandon() {
  if (file_) std::fclose(file_);  // the file is being thrown away: its close cannot lose anything
  file_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool OutputFile::open(const std::string& name, std::string* reason) {
  target_ = follow_links(name);
  struct stat st;
  bool in_place = ::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  int fd = -1;
  if (in_place) {
    fd = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  } else {
    // Beside the final file, so that the rename stays on one file system;
    // made exclusively, so that nothing planted under the name is written
    // through. Permission 0666 less the umask, as for any new file.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      temp_ = target_ + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
      fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) temp_.clear();
  }
  if (fd >= 0) file_ = ::fdopen(fd, "wb");
  if (!file_) {
    *reason = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    abandon();
    return false;
  }
  return true;
}

bool OutputFile::write(const char* data, std::size_t n) {
  if (write_errno_ != 0) return false;
  if (std::fwrite(data, 1, n, file_) == n) return true;
  write_errno_ = errno != 0 ? errno : EIO;
  return false;
}

std::string OutputFile::write_failure() const {
  return write_errno_ != 0 ? std::strerror(write_errno_) : std::string();
}

bool OutputFile::commit(std::string* reason) {
  int err = write_errno_;
  if (err == 0 && std::fflush(file_) != 0) err = errno;
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0 && err == 0) err = errno;
  if (err == 0 && !temp_.empty() && std::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err != 0) {
    *reason = std::strerror(err);
    abandon();
    return false;
  }
  temp_.clear();
  return true;
}

}  // namespace print
