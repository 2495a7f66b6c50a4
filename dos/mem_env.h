// An Env that keeps its files in memory, for tests: no disk, no cleanup,
// and a disk that can be made to fill up after a given number of bytes.
// Threads of one run may use it at once.
#ifndef DOS_MEM_ENV_H_
#define DOS_MEM_ENV_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dos/env.h"

namespace dos {

class MemEnv final : public Env {
 public:
  MemEnv();
  ~MemEnv() override;

  // Test access to the contents. Names here are exact (no case folding).
  void put(const std::string& name, std::string contents);
  std::optional<std::string> get(const std::string& name) const;
  void add_directory(const std::string& name);
  // A device of that name: it opens for writing and takes every byte, and
  // keeps none.
  void add_device(const std::string& name);
  const std::map<std::string, std::string>& files() const;

  // A file that the user may not write (a mode without the write bit, the
  // read-only attribute): opens for writing refuse it, as they would for
  // anyone but root; a rename over it still replaces it, and the file
  // renamed into its place brings its own flag.
  void set_read_only(const std::string& name, bool on);

  // From now on at most `bytes` more bytes can be written over all files;
  // the write that would pass the limit fails, as on a full disk.
  void set_space(std::int64_t bytes);
  // Reads of this file fail with an error once `after` bytes were read.
  void fail_reads(const std::string& name, std::int64_t after);
  // Writes to this file fail once they reach the offset `at`, the bytes
  // before it written: a disk that fills up inside one file, whatever the
  // order in which other files are written. Here and in interrupt_at, a
  // name ending in "*" stands for every file whose name begins with the
  // rest (an output's temporary file, NAME.001.PID-N.tmp).
  void fail_writes(const std::string& name, std::int64_t at);
  // Closes of files opened for writing fail from now on.
  void fail_closes(bool fail);
  // A read of this file that reaches offset `after` throws std::bad_alloc,
  // as any allocation of the thread that reads may when memory runs out.
  void exhaust_memory_at(const std::string& name, std::int64_t after);
  // The next `allowed` threads start; every one after them is refused, as
  // under a process limit. -1 lifts the limit.
  void refuse_threads_after(int allowed);
  // The threads started so far, and those refused.
  int threads_started() const;
  int threads_refused() const;
  // The size of this file cannot be looked up, though it opens: the lookup
  // is a second system call that can fail on its own.
  void fail_size(const std::string& name);
  // From now on the directories can be listed, as on a host where a lookup
  // of a missing name costs a search: callers then list instead of probing
  // every name they might need. Off by default, so that the probing path,
  // which the other hosts take, is what most tests run.
  void set_listing(bool on);

  // Interrupts: raised now, or just before the write call with that number
  // (counted from 1 over all files since the env was made), which still
  // goes ahead, as a write that a signal arrives before does.
  void interrupt();
  void interrupt_at_write(std::int64_t n);
  // Raised just before the first write to this file that reaches past
  // `offset`, whatever the order in which threads write other files.
  void interrupt_at(const std::string& name, std::int64_t offset);
  // The write calls made so far.
  std::int64_t writes() const;

  // From now on no file keeps a record of its source, as on a file system
  // without extended attributes: set_source_record fails.
  void keep_no_records();

  // What a SIGKILL would leave: the files, their records and the
  // directories as they were just before the change with that number
  // (counted from 1 since the env was made: every write, truncation,
  // creation, cut at a close, removal, rename and record), as a new env;
  // nothing when the run made fewer changes. The run itself goes on.
  void kill_before_change(std::int64_t n);
  std::unique_ptr<MemEnv> killed() const;
  // The changes made so far.
  std::int64_t changes() const;
  // The most directory locks this env had out at one time.
  int most_locks_held() const;

  std::unique_ptr<File> open_read(const std::string& name) override;
  std::unique_ptr<File> open_write(const std::string& name) override;
  std::unique_ptr<File> open_overwrite(const std::string& name) override;
  std::unique_ptr<File> create_new(const std::string& name) override;
  bool may_write(const std::string& name) override;
  std::optional<std::int64_t> file_size(const std::string& name) override;
  bool exists(const std::string& name) override;
  bool is_directory(const std::string& name) override;
  bool remove_file(const std::string& name) override;
  bool remove_entry(const std::string& name) override;
  bool rename_file(const std::string& from, const std::string& to) override;
  std::optional<std::vector<std::string>> list_names(const std::string& dir) override;
  std::string resolve(const std::string& name) override;
  bool same_file(const std::string& a, const std::string& b) override;
  std::string link_target(const std::string& name) override;
  FileKind kind_of(const std::string& name) override;
  bool set_source_record(const std::string& name, const std::string& source) override;
  std::optional<std::string> source_record(const std::string& name) override;
  std::unique_ptr<Lock> lock_directory(const std::string& dir) override;
  bool interrupted() override;
  std::string last_error() override;
  bool start_thread(std::thread* thread, std::function<void()> body) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace dos

#endif  // DOS_MEM_ENV_H_
