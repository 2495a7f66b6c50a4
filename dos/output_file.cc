#include "dos/output_file.h"

#include <atomic>

#include "dos/interrupt.h"
#include "dos/program.h"

namespace dos {
namespace {

// Once the user has asked the run to stop, nothing more goes to the
// output: the write fails, and the run, looking why, stops there.
class StoppableFile final : public File {
 public:
  StoppableFile(std::unique_ptr<File> file, Env& env) : file_(std::move(file)), env_(env) {}
  std::ptrdiff_t read(char* buf, std::size_t n) override { return file_->read(buf, n); }
  bool write(const char* buf, std::size_t n) override {
    return !env_.interrupted() && file_->write(buf, n);
  }
  bool close() override { return file_->close(); }

 private:
  std::unique_ptr<File> file_;
  Env& env_;
};

// The names of temporary files: unique to the process, and counted on past
// names that a killed run may have left, or that another program holds.
std::atomic<unsigned> serial{0};

std::string temporary_name(const std::string& dir, const std::string& base) {
  return dir + base + "." + std::to_string(process_id()) + "-" + std::to_string(serial++) + ".tmp";
}

}  // namespace

std::string directory_part(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) return path.substr(0, slash + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return {};
}

std::string output_directory(Env& env, const std::string& name) {
  return directory_part(env.link_target(name));
}

std::unique_ptr<File> OutputFile::open(const std::string& name, const std::string& temp_name) {
  target_ = env_.link_target(name);
  FileKind kind = env_.kind_of(target_);
  if (kind == FileKind::other || (kind == FileKind::directory && temp_name.empty())) {
    // Nothing can take a device's place; a directory refuses to be
    // written, and the open says so in the system's words.
    in_place_ = true;
    std::unique_ptr<File> file = env_.open_write(target_);
    if (!file) {
      reason_ = env_.last_error();
      return nullptr;
    }
    return std::make_unique<StoppableFile>(std::move(file), env_);
  }
  // A rename would replace a file that the user may not write, which DOS
  // refuses to open for writing: so is it refused here, before anything
  // is made.
  if (kind == FileKind::regular && !env_.may_write(target_)) {
    reason_ = env_.last_error();
    return nullptr;
  }
  std::string dir = directory_part(target_);
  if (!temp_name.empty()) {
    // Made afresh every time: whatever has the name, a file left behind or
    // a link planted there, goes first, so that nothing is written through
    // it.
    env_.remove_file(dir + temp_name);
    return create(dir + temp_name);
  }
  std::string base = target_.substr(dir.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temporary_name(dir, base);
    if (std::unique_ptr<File> file = create(temp)) return file;
    // Anything but a name already taken (a directory that cannot be
    // written, one that does not exist) fails every name alike.
    if (!env_.exists(temp)) break;
  }
  return nullptr;
}

std::unique_ptr<File> OutputFile::open_reusing(const std::string& name) {
  target_ = env_.link_target(name);
  if (target_ != env_.resolve(name) || env_.kind_of(target_) != FileKind::regular) {
    return open(name);
  }
  if (!env_.may_write(target_)) {
    reason_ = env_.last_error();
    return nullptr;
  }
  const std::string dir = directory_part(target_);
  const std::string base = target_.substr(dir.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temporary_name(dir, base);
    if (env_.exists(temp)) continue;
    if (!env_.rename_file(target_, temp)) break;
    temp_ = temp;
    temp_host_ = env_.resolve(temp);
    pending_ = true;
    track_temporary(temp_host_);
    std::unique_ptr<File> file = env_.open_overwrite(temp_host_);
    if (!file) {
      // The old file goes back to its place, untouched.
      reason_ = env_.last_error();
      env_.rename_file(temp_host_, target_);
      pending_ = false;
      untrack_temporary(temp_host_);
      return nullptr;
    }
    return std::make_unique<StoppableFile>(std::move(file), env_);
  }
  reason_ = env_.last_error();
  return nullptr;
}

std::unique_ptr<File> OutputFile::create(const std::string& temp) {
  std::unique_ptr<File> file = env_.create_new_like(temp, target_);
  if (!file) {
    reason_ = env_.last_error();
    return nullptr;
  }
  temp_ = temp;
  temp_host_ = env_.resolve(temp);
  pending_ = true;
  track_temporary(temp_host_);
  return std::make_unique<StoppableFile>(std::move(file), env_);
}

bool OutputFile::commit() {
  if (in_place_) return true;
  if (!pending_) return false;
  // The rename is the one step that changes the user's file: once the
  // user has asked to stop, it is not taken.
  if (env_.interrupted()) {
    abandon();
    return false;
  }
  return commit_even_if_interrupted();
}

bool OutputFile::commit_even_if_interrupted() {
  if (in_place_) return true;
  if (!pending_) return false;
  if (!env_.rename_file(temp_host_, target_)) {
    reason_ = env_.last_error();
    abandon();
    return false;
  }
  pending_ = false;
  untrack_temporary(temp_host_);
  return true;
}

void OutputFile::abandon() {
  if (!pending_) return;
  pending_ = false;
  env_.remove_file(temp_host_);
  untrack_temporary(temp_host_);
}

}  // namespace dos
