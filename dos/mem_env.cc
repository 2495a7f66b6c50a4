/*
 * Plays a file system in maps and sets, and brings about failures, interrupts and kills at counts
 * or offsets chosen beforehand. A call such as open_write resolves the DOS name to the exact
 * spelling held, checks devices, directories and read-only flags, counts the change, and then
 * alters the contents. The File it hands out shares the State with the env and finds its contents
 * by name when it writes or first reads. Counting must come before altering, because the snapshot
 * that killed() returns is copied at the moment of the count.
 */
#include "dos/mem_env.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

#include "dos/path.h"

namespace dos {

namespace {

// Letters folded as a case-insensitive file system folds them.
std::string folded(std::string_view name) {
  std::string f(name);
  for (char& c : f) {
    // ASCII letters alone are folded and every other byte stays, so "Ab-1" becomes "AB-1".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return f;
}

}  // namespace

// The env, its open files and its locks share this through shared pointers, so a file may outlive
// the env. A file stands in three places at once, files, by_folded_name and by_name, and file()
// and erase() are where entries come and go: an entry added or removed elsewhere would leave the
// indexes wrong.
struct MemEnv::State {
  std::map<std::string, std::string> files;
  // The files under each folded name, so that finding a name regardless of
  // case does not walk every file, and a name that no file has is known
  // missing at once: a split or merge of 999 pieces probes every number.
  std::unordered_map<std::string, std::set<std::string>> by_folded_name;
  // Each file by its exact name: a walk down the ordered map compares the
  // name with a dozen others, which the fuzz builds' comparison tracing
  // makes the most of a split's time.
  std::unordered_map<std::string, std::map<std::string, std::string>::iterator> by_name;
  std::set<std::string> dirs;
  std::set<std::string> devices;
  std::set<std::string> read_only;
  // The source recorded beside a file, by its exact name.
  std::map<std::string, std::string> records;
  bool keep_records = true;
  // The state a kill just before change number kill_at would leave.
  struct Frozen {
    std::map<std::string, std::string> files, records;
    std::set<std::string> dirs;
  };
  std::int64_t changes = 0;
  // Counts start at 1, so -1 matches no change and nothing is ever frozen.
  std::int64_t kill_at = -1;
  std::optional<Frozen> frozen;
  // Threads of one run may use the files at once; tests look at them only
  // after the run.
  std::recursive_mutex mutex;
  // Looked up when a file is opened for reading and handed to the reader, so a fault set later
  // does not reach a file already open. The write faults are looked up at each write instead.
  std::map<std::string, std::int64_t> read_faults;
  std::set<std::string> memory_faults;  // read faults that throw
  int threads_allowed = -1;             // -1: no limit
  int threads_started = 0;
  int threads_refused = 0;
  std::map<std::string, std::int64_t> write_faults;
  std::set<std::string> size_faults;
  // Shared by all files and used up by every byte written, also one written over an old byte.
  // Removing or cutting a file gives nothing back.
  std::int64_t space = INT64_MAX;
  bool fail_closes = false;
  bool listing = false;
  // Raised on a thread of a split that writes and seen on the others.
  std::atomic<bool> interrupted{false};
  std::int64_t interrupt_at = -1;
  std::map<std::string, std::int64_t> interrupt_offsets;
  std::int64_t writes = 0;
  int locks = 0;
  int most_locks = 0;
  // The text of the latest failure. A success does not clear it, so it means something only right
  // after a call that failed.
  std::string error;

  // Returns false so that a caller can record the reason and report the failure in one expression.
  bool fail(int err) {
    error = std::strerror(err);
    return false;
  }
  void count_write() {
    if (++writes == interrupt_at) interrupted = true;
  }
  // Must be called under the mutex, after every check that can refuse the call and before the data
  // is touched. With kill_at 3, an open_write, a write and a close on a new env freeze the state
  // at the close: the bytes are there, the cut is not.
  void change() {
    if (++changes == kill_at) frozen = Frozen{files, records, dirs};
  }

  // The fault or interrupt set for the file: under its name, or under a
  // name ending in "*" that stands for every name beginning with the rest,
  // as the temporary file of an output has a name no test can know.
  static const std::int64_t* find_set(const std::map<std::string, std::int64_t>& set,
                                      const std::string& name) {
    // The exact name wins over any pattern. Among patterns the first in byte order wins, not the
    // longest: for "OUT.001" the key "OUT*" is taken before "OUT.0*", as '*' sorts before '.'. A
    // key of "*" alone matches every name.
    if (auto it = set.find(name); it != set.end()) return &it->second;
    for (const auto& [key, value] : set) {
      if (key.ends_with('*') && name.starts_with(std::string_view(key).substr(0, key.size() - 1)))
        return &value;
    }
    return nullptr;
  }

  // Finds the file or makes an empty one, entering a new name in both indexes. The reference and
  // the stored iterator stay good while other files come and go, since a std::map moves no
  // elements; only erasing this file ends them.
  std::string& file(const std::string& name) {
    if (auto known = by_name.find(name); known != by_name.end()) return known->second->second;
    auto it = files.try_emplace(name).first;
    by_folded_name[folded(name)].insert(name);
    by_name.emplace(name, it);
    return it->second;
  }
  // The file of exactly this name, or files.end().
  std::map<std::string, std::string>::iterator find(const std::string& name) {
    auto match = by_name.find(name);
    return match == by_name.end() ? files.end() : match->second;
  }
  bool has(const std::string& name) { return find(name) != files.end(); }

  void erase(std::string name) {  // a copy: it may be a key of the map
    // A name without a file ends here, so below this line the folded entry is known to exist.
    if (!files.erase(name)) return;
    read_only.erase(name);
    records.erase(name);
    by_name.erase(name);
    auto it = by_folded_name.find(folded(name));
    it->second.erase(name);
    // No empty set may stay behind: resolve() takes the first name of any set it finds without
    // checking that there is one.
    if (it->second.empty()) by_folded_name.erase(it);
  }
};

namespace {

// The contents are taken at the first read, not at the open: a caller that
// only checks that a file opens (a merge probes every piece) copies nothing.
class MemReadFile final : public File {
 public:
  MemReadFile(std::shared_ptr<MemEnv::State> state, std::string name, std::int64_t fail_after,
              bool throws)
      : state_(std::move(state)),
        name_(std::move(name)),
        fail_after_(fail_after),
        throws_(throws) {}

  std::ptrdiff_t read(char* buf, std::size_t n) override {
    std::ptrdiff_t got = read_at(static_cast<std::int64_t>(pos_), buf, n);
    if (got > 0) pos_ += static_cast<std::size_t>(got);
    return got;
  }

  // A read that reaches the failing offset gets the bytes before it; the
  // next one fails.
  std::ptrdiff_t read_at(std::int64_t offset, char* buf, std::size_t n) override {
    // Held before the env's mutex, never taken after it here. It guards the first-read copy
    // against several threads calling read_at on one file.
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_) {
      std::lock_guard<std::recursive_mutex> files(state_->mutex);
      auto it = state_->find(name_);
      // If the file was removed or renamed since the open, data_ stays empty and reads report the
      // end of the file. If it was rewritten, the new contents are what is read.
      if (it != state_->files.end()) data_ = it->second;
      // Marks the contents as taken: from here on changes to the file do not show in this reader,
      // and it no longer needs the env's mutex.
      state_.reset();
    }
    if (offset < 0) return -1;
    // Tested before the end of the file, so a fault set exactly at the size turns the end into an
    // error. With 8 bytes and a fault at 5, a read of 10 from 0 returns 5 bytes, and the next one,
    // at 5, fails or throws.
    if (fail_after_ >= 0 && offset >= fail_after_) {
      if (throws_) throw std::bad_alloc();
      return -1;
    }
    const auto at = static_cast<std::size_t>(offset);
    if (at >= data_.size()) return 0;
    std::size_t left = data_.size() - at;
    if (fail_after_ >= 0) left = std::min<std::size_t>(left, fail_after_ - offset);
    std::size_t take = std::min(n, left);
    std::memcpy(buf, data_.data() + at, take);
    return static_cast<std::ptrdiff_t>(take);
  }
  bool write(const char*, std::size_t) override { return false; }
  bool close() override { return true; }

 private:
  std::mutex mutex_;
  std::shared_ptr<MemEnv::State> state_;  // until the contents are taken
  std::string name_;
  std::string data_;
  std::size_t pos_ = 0;
  std::int64_t fail_after_;
  bool throws_;
};

// Writes from the start of the file. Over old contents (open_overwrite)
// the bytes past the written ones stay until the close cuts them off.
class MemWriteFile final : public File {
 public:
  MemWriteFile(std::shared_ptr<MemEnv::State> state, std::string name)
      : state_(std::move(state)), name_(std::move(name)) {}
  // A file dropped without a close is still cut to what was written, and that counts as a change.
  ~MemWriteFile() override { close(); }

  std::ptrdiff_t read(char*, std::size_t) override { return -1; }

  bool write(const char* buf, std::size_t n) override {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    state_->count_write();
    // Counted before any byte goes in, so a kill at this write leaves none of it, and counted even
    // if the write then fails.
    state_->change();
    // Compares the end of the write with the offset: at offset 10, two bytes written from position
    // 8 end at 10 and raise nothing, while three raise the interrupt. The bytes are written all
    // the same.
    if (const std::int64_t* at = MemEnv::State::find_set(state_->interrupt_offsets, name_);
        at && static_cast<std::int64_t>(pos_ + n) > *at) {
      state_->interrupted = true;
    }
    std::int64_t fits = std::min<std::int64_t>(static_cast<std::int64_t>(n), state_->space);
    if (const std::int64_t* fault = MemEnv::State::find_set(state_->write_faults, name_)) {
      // A fault at 10 with 8 bytes written and 5 more to go lets 10 - 8 = 2 through; the next
      // write gets 0. The lower bound keeps a fault set behind the position from giving a negative
      // count. The upper bound must not be negative either, so set_space needs a value of 0 or
      // more.
      fits = std::clamp<std::int64_t>(*fault - static_cast<std::int64_t>(pos_), 0, fits);
    }
    // Looked up again at each write, as an iterator kept between calls would dangle once the file
    // was removed or renamed.
    std::string& data = state_->file(name_);
    auto put = static_cast<std::size_t>(fits);
    // Grows the string but never shrinks it, which leaves the old bytes behind the position in
    // place for open_overwrite.
    if (data.size() < pos_ + put) data.resize(pos_ + put);
    data.replace(pos_, put, buf, put);
    pos_ += put;
    state_->space -= fits;
    // A short write keeps the bytes that fitted and still reports failure. A write of no bytes
    // succeeds even on a full disk.
    return fits == static_cast<std::int64_t>(n) || state_->fail(ENOSPC);
  }

  bool close() override {
    if (closed_) return true;
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    // Set before the outcome is known, so that after a failing close the destructor neither cuts
    // nor counts a second time.
    closed_ = true;
    state_->change();
    auto it = state_->find(name_);
    // Over 100 old bytes with 40 written, the file holds 40 new and 60 old bytes until here, and
    // 40 afterwards. A kill at this change leaves all 100.
    if (it != state_->files.end() && it->second.size() > pos_) it->second.resize(pos_);
    return !state_->fail_closes || state_->fail(EIO);
  }

 private:
  std::shared_ptr<MemEnv::State> state_;
  std::string name_;
  std::size_t pos_ = 0;
  bool closed_ = false;
};

// A device such as the null device: every byte goes, none stays.
class MemDevice final : public File {
 public:
  explicit MemDevice(std::shared_ptr<MemEnv::State> state) : state_(std::move(state)) {}
  std::ptrdiff_t read(char*, std::size_t) override { return 0; }
  bool write(const char*, std::size_t) override {
    // Counts as a write, so interrupt_at_write can fall on a device, but it is no change to the
    // files and uses no space.
    state_->count_write();
    return true;
  }
  bool close() override { return true; }

 private:
  std::shared_ptr<MemEnv::State> state_;
};

// Only keeps count while it lives and shuts nobody out. Two locks held, one let go and another
// taken give a count of 2 and a peak of 2.
class MemLock final : public Lock {
 public:
  explicit MemLock(std::shared_ptr<MemEnv::State> state) : state_(std::move(state)) {
    state_->most_locks = std::max(state_->most_locks, ++state_->locks);
  }
  ~MemLock() override { --state_->locks; }

 private:
  std::shared_ptr<MemEnv::State> state_;
};

}  // namespace

MemEnv::MemEnv() : state_(std::make_shared<State>()) {}
MemEnv::~MemEnv() = default;

// Sets up contents past all the accounting: no write or change is counted, no space is used, and a
// read-only flag does not stop it.
void MemEnv::put(const std::string& name, std::string contents) {
  state_->file(name) = std::move(contents);
}

std::optional<std::string> MemEnv::get(const std::string& name) const {
  auto it = state_->find(name);
  if (it == state_->files.end()) return std::nullopt;
  return it->second;
}

void MemEnv::add_directory(const std::string& name) { state_->dirs.insert(name); }
void MemEnv::add_device(const std::string& name) { state_->devices.insert(name); }
const std::map<std::string, std::string>& MemEnv::files() const { return state_->files; }
void MemEnv::set_space(std::int64_t bytes) { state_->space = bytes; }
// The name must be spelled as the file is held, since the open looks it up after resolving. An
// offset of 0 makes the very first read fail.
void MemEnv::fail_reads(const std::string& name, std::int64_t after) {
  state_->read_faults[name] = after;
}
void MemEnv::exhaust_memory_at(const std::string& name, std::int64_t after) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  // The offset is kept with the ordinary read faults; the entry in memory_faults just turns the
  // failure into a throw.
  state_->read_faults[name] = after;
  state_->memory_faults.insert(name);
}
void MemEnv::refuse_threads_after(int allowed) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  state_->threads_allowed = allowed;
}
int MemEnv::threads_started() const {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->threads_started;
}
int MemEnv::threads_refused() const {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->threads_refused;
}
bool MemEnv::start_thread(std::thread* thread, std::function<void()> body) {
  {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    // Zero means used up and a negative number means no limit, so the count must never step from 0
    // to -1. With 2 allowed the count goes 2, 1, 0, and the third start is refused.
    if (state_->threads_allowed == 0) {
      ++state_->threads_refused;
      return false;
    }
    if (state_->threads_allowed > 0) --state_->threads_allowed;
    ++state_->threads_started;
  }
  // Called with the mutex released, so that the new thread's first file call does not have to wait
  // for this one to return.
  return Env::start_thread(thread, std::move(body));
}
void MemEnv::fail_writes(const std::string& name, std::int64_t at) {
  state_->write_faults[name] = at;
}
void MemEnv::set_read_only(const std::string& name, bool on) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  if (on) {
    state_->read_only.insert(name);
  } else {
    state_->read_only.erase(name);
  }
}
void MemEnv::fail_closes(bool fail) { state_->fail_closes = fail; }
void MemEnv::fail_size(const std::string& name) { state_->size_faults.insert(name); }
void MemEnv::set_listing(bool on) { state_->listing = on; }
void MemEnv::interrupt() { state_->interrupted = true; }
void MemEnv::interrupt_at_write(std::int64_t n) { state_->interrupt_at = n; }
void MemEnv::interrupt_at(const std::string& name, std::int64_t offset) {
  state_->interrupt_offsets[name] = offset;
}
std::int64_t MemEnv::writes() const { return state_->writes; }
void MemEnv::keep_no_records() { state_->keep_records = false; }
// The number must be above the changes already counted: the test is for equality, and a number
// already passed never comes again.
void MemEnv::kill_before_change(std::int64_t n) { state_->kill_at = n; }
std::int64_t MemEnv::changes() const { return state_->changes; }

std::unique_ptr<MemEnv> MemEnv::killed() const {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  if (!state_->frozen) return nullptr;
  auto env = std::make_unique<MemEnv>();
  // Rebuilding through put() fills the indexes of the new env as well. Its counts start at zero,
  // and it takes over no faults, limits or read-only flags.
  for (const auto& [name, contents] : state_->frozen->files) env->put(name, contents);
  env->state_->records = state_->frozen->records;
  env->state_->dirs = state_->frozen->dirs;
  env->state_->devices = state_->devices;
  return env;
}

bool MemEnv::set_source_record(const std::string& name, const std::string& source) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::string host = resolve(name);
  // A missing file is reported first, so the answer is ENOENT even when no records are kept.
  if (!state_->has(host)) return state_->fail(ENOENT);
  if (!state_->keep_records) return state_->fail(ENOTSUP);
  state_->change();
  state_->records[host] = source;
  return true;
}

std::optional<std::string> MemEnv::source_record(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  auto it = state_->records.find(resolve(name));
  if (it == state_->records.end()) return std::nullopt;
  return it->second;
}
int MemEnv::most_locks_held() const { return state_->most_locks; }
bool MemEnv::interrupted() { return state_->interrupted; }
std::string MemEnv::last_error() {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->error;
}

FileKind MemEnv::kind_of(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::string host = resolve(name);
  // Devices are tested first, then directories, then files.
  if (state_->devices.count(host)) return FileKind::other;
  if (state_->dirs.count(host)) return FileKind::directory;
  return state_->has(host) ? FileKind::regular : FileKind::missing;
}

// The directory plays no part: each call gives a new lock, even for one already locked, and null
// once the run is interrupted.
std::unique_ptr<Lock> MemEnv::lock_directory(const std::string& dir) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  (void)dir;
  if (state_->interrupted) return nullptr;
  return std::make_unique<MemLock>(state_);
}

// Turns a DOS name into the spelling held here. An exact match wins, then files regardless of
// case, then directories, then devices. With "DATA/A.TXT" and "Data/a.txt" held, "data\A.txt"
// gives "DATA/A.TXT", as capitals sort first. It takes the mutex again under callers that hold it
// already, which is why that mutex is recursive.
std::string MemEnv::resolve(const std::string& dos_name) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::string name = dos_name;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (state_->has(name) || state_->dirs.count(name) || state_->devices.count(name)) return name;
  // The sets are in byte order, so the first folded match is the one DOS
  // takes.
  auto match = state_->by_folded_name.find(folded(name));
  if (match != state_->by_folded_name.end()) return *match->second.begin();
  for (const auto& dir : state_->dirs) {
    if (equal_ignoring_case(dir, name)) return dir;
  }
  for (const auto& device : state_->devices) {
    if (equal_ignoring_case(device, name)) return device;
  }
  // A name not held comes back with its slashes turned and its case kept, so a file made under it
  // gets the caller's spelling.
  return name;
}

// There are no links here, so a name leads to its own file.
std::string MemEnv::link_target(const std::string& name) { return resolve(name); }

bool MemEnv::same_file(const std::string& a, const std::string& b) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::string host = resolve(a);
  // A missing file is not the same as anything, itself included, and neither is a directory.
  return state_->has(host) && host == resolve(b);
}

std::unique_ptr<File> MemEnv::open_read(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  auto it = state_->find(resolve(name));
  if (it == state_->files.end()) {
    // Sets the reason apart: a directory exists but cannot be read as a file.
    state_->fail(state_->dirs.count(resolve(name)) ? EISDIR : ENOENT);
    return nullptr;
  }
  auto fault = state_->read_faults.find(it->first);
  return std::make_unique<MemReadFile>(state_, it->first,
                                       fault == state_->read_faults.end() ? -1 : fault->second,
                                       state_->memory_faults.count(it->first) != 0);
}

std::unique_ptr<File> MemEnv::open_write(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::string host = resolve(name);
  // A device skips the checks and the count below, since opening it changes nothing that a kill
  // could leave behind.
  if (state_->devices.count(host)) return std::make_unique<MemDevice>(state_);
  if (state_->dirs.count(host)) {
    state_->fail(EISDIR);
    return nullptr;
  }
  // The flag counts only while the file exists, because set_read_only accepts names that have no
  // file; such a name can still be created.
  if (state_->read_only.count(host) && state_->has(host)) {
    state_->fail(EACCES);
    return nullptr;
  }
  // A kill at this change still finds the old contents, one at the first write an empty file.
  state_->change();
  state_->file(host).clear();
  return std::make_unique<MemWriteFile>(state_, host);
}

std::unique_ptr<File> MemEnv::open_overwrite(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::string host = resolve(name);
  if (state_->devices.count(host)) return std::make_unique<MemDevice>(state_);
  if (state_->dirs.count(host)) {
    state_->fail(EISDIR);
    return nullptr;
  }
  if (state_->read_only.count(host) && state_->has(host)) {
    state_->fail(EACCES);
    return nullptr;
  }
  state_->change();
  // Makes the file if it is missing and otherwise leaves its contents alone, unlike open_write.
  // They stay until written over or cut at the close.
  state_->file(host);
  return std::make_unique<MemWriteFile>(state_, host);
}

std::unique_ptr<File> MemEnv::create_new(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::string host = resolve(name);
  // The name is resolved first, so a file that differs only in case also counts as taken.
  if (state_->dirs.count(host) || state_->devices.count(host) || state_->has(host)) {
    state_->fail(EEXIST);
    return nullptr;
  }
  state_->change();
  state_->file(host);
  return std::make_unique<MemWriteFile>(state_, host);
}

bool MemEnv::may_write(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::string host = resolve(name);
  if (!state_->read_only.count(host) || !state_->has(host)) return true;
  return state_->fail(EACCES);
}

// Gives nothing for a directory, a missing file or a size fault, and leaves the error text as it
// was.
std::optional<std::int64_t> MemEnv::file_size(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  auto it = state_->find(resolve(name));
  if (it == state_->files.end() || state_->size_faults.count(it->first)) return std::nullopt;
  return static_cast<std::int64_t>(it->second.size());
}

bool MemEnv::exists(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::string host = resolve(name);
  return state_->has(host) || state_->dirs.count(host) || state_->devices.count(host);
}

bool MemEnv::is_directory(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->dirs.count(resolve(name));
}

bool MemEnv::remove_file(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::string host = resolve(name);
  if (!state_->has(host)) return state_->fail(ENOENT);
  state_->change();
  state_->erase(host);
  return true;
}

// Takes a file or an empty directory. Refusals, for a missing name, a device or a directory in
// use, set no error text.
bool MemEnv::remove_entry(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::string host = resolve(name);
  if (state_->has(host)) {
    state_->change();
    state_->erase(host);
    return true;
  }
  if (!state_->dirs.count(host)) return false;
  // Names are whole paths: a directory holds whatever lies below its path.
  const std::string prefix = host + "/";
  auto below = [&](const std::string& entry) { return entry.starts_with(prefix); };
  if (std::any_of(state_->files.begin(), state_->files.end(),
                  [&](const auto& f) { return below(f.first); }) ||
      std::any_of(state_->dirs.begin(), state_->dirs.end(), below)) {
    return false;
  }
  state_->change();
  state_->dirs.erase(host);
  return true;
}

bool MemEnv::rename_file(const std::string& from, const std::string& to) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  auto it = state_->find(resolve(from));
  std::string dest = resolve(to);
  if (it == state_->files.end()) return state_->fail(ENOENT);
  if (state_->dirs.count(dest)) return state_->fail(EISDIR);
  // One change covers the whole rename, so a kill leaves the state from before it or after it,
  // never a file that is gone from both names.
  state_->change();
  // The record goes with the file it was made for, and the file replaced
  // takes its own with it.
  std::optional<std::string> record;
  if (auto r = state_->records.find(it->first); r != state_->records.end()) record = r->second;
  // Contents, record and flag are all taken out before the erase, which drops them and ends the
  // iterator. That also makes a rename onto the same name work: the file is erased once and made
  // again with what was saved.
  std::string data = std::move(it->second);
  bool read_only = state_->read_only.count(it->first) > 0;
  state_->erase(it->first);
  // The replaced file's read-only flag and record go with it, so neither sticks to the file that
  // arrives.
  state_->erase(dest);
  state_->file(dest) = std::move(data);
  if (read_only) state_->read_only.insert(dest);
  if (record) state_->records[dest] = std::move(*record);
  return true;
}

std::optional<std::vector<std::string>> MemEnv::list_names(const std::string& dir) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  if (!state_->listing) return std::nullopt;
  // Names are whole paths here: the entries of a directory are the names
  // below its path with no further separator.
  std::string prefix;
  // An empty name leaves the prefix empty, which lists the names that have no slash at all.
  if (!dir.empty()) {
    std::string host = dir;
    while (!host.empty() && (host.back() == '/' || host.back() == '\\')) host.pop_back();
    if (host.empty()) return std::nullopt;  // the root is no directory here
    host = resolve(host);
    if (!state_->dirs.count(host)) return std::nullopt;
    prefix = host + "/";
  }
  std::vector<std::string> names;
  auto add_entry = [&](const std::string& name) {
    if (name.compare(0, prefix.size(), prefix) != 0) return;
    // With the prefix "A/", "A/x.txt" gives "x.txt", while "A/B/y" has a further slash and is
    // passed over. B itself shows up only if "A/B" was added as a directory.
    if (name.find('/', prefix.size()) == std::string::npos)
      names.push_back(name.substr(prefix.size()));
  };
  // Files come first and directories after them, each in byte order. Devices are not listed.
  for (const auto& entry : state_->files) add_entry(entry.first);
  for (const auto& d : state_->dirs) add_entry(d);
  return names;
}

}  // namespace dos
