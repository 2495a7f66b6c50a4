// An Env for tests that passes everything to a MemEnv but can make renames
// fail, or the close of files opened for reading: faults that MemEnv itself
// does not stage.
#ifndef MCVT_FAULT_ENV_H_
#define MCVT_FAULT_ENV_H_

#include <memory>
#include <string>

#include "dos/mem_env.h"

namespace mcvt::fixtures {

// Holds no files of its own: a test puts and inspects them in the MemEnv, while the code under
// test is given this object. With both flags off, results are those of the base.
class FaultEnv final : public dos::Env {
 public:
  explicit FaultEnv(dos::MemEnv& base) : base_(base) {}

  bool fail_renames = false;
  // Looked at when a file is opened, so a later change does not reach readers that are already
  // open.
  bool fail_read_closes = false;

  std::unique_ptr<dos::File> open_read(const std::string& name) override {
    auto file = base_.open_read(name);
    // A null from the base is passed on as it is: a file that cannot be opened must not turn into
    // one that fails at its close.
    if (!file || !fail_read_closes) return file;
    return std::make_unique<BadClose>(std::move(file));
  }
  std::unique_ptr<dos::File> open_write(const std::string& name) override {
    return base_.open_write(name);
  }
  std::unique_ptr<dos::File> create_new(const std::string& name) override {
    return base_.create_new(name);
  }
  std::optional<std::int64_t> file_size(const std::string& name) override {
    return base_.file_size(name);
  }
  bool exists(const std::string& name) override { return base_.exists(name); }
  bool is_directory(const std::string& name) override { return base_.is_directory(name); }
  bool remove_file(const std::string& name) override { return base_.remove_file(name); }
  bool rename_file(const std::string& from, const std::string& to) override {
    // The flag is tested first, so a staged failure never reaches the base and both names keep
    // their contents.
    return !fail_renames && base_.rename_file(from, to);
  }
  std::string resolve(const std::string& name) override { return base_.resolve(name); }
  bool same_file(const std::string& a, const std::string& b) override {
    return base_.same_file(a, b);
  }
  std::string link_target(const std::string& name) override { return base_.link_target(name); }
  std::unique_ptr<dos::File> create_new_like(const std::string& name,
                                             const std::string& like) override {
    return base_.create_new_like(name, like);
  }
  dos::FileKind kind_of(const std::string& name) override { return base_.kind_of(name); }
  std::unique_ptr<dos::Lock> lock_directory(const std::string& dir) override {
    return base_.lock_directory(dir);
  }
  bool interrupted() override { return base_.interrupted(); }
  std::string last_error() override { return base_.last_error(); }

 private:
  // Reads go through unchanged, so the fault shows only after the data has been delivered.
  class BadClose final : public dos::File {
   public:
    explicit BadClose(std::unique_ptr<dos::File> file) : file_(std::move(file)) {}
    std::ptrdiff_t read(char* buf, std::size_t n) override { return file_->read(buf, n); }
    bool write(const char* buf, std::size_t n) override { return file_->write(buf, n); }
    // Closes the real file before reporting failure, so the base sees an ordinary close; its
    // result is dropped.
    bool close() override {
      file_->close();
      return false;
    }

   private:
    std::unique_ptr<dos::File> file_;
  };

  // Not owned: it must outlive this object, which sends its calls there.
  dos::MemEnv& base_;
};

}  // namespace mcvt::fixtures

#endif  // MCVT_FAULT_ENV_H_
