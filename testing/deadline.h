// A limit on how long one case of a threaded test may take. A fault in
// threaded code often shows as a wait that never ends; past the limit the
// test program says which case it was in and ends at once, so that the
// fault is a quick failure with its place rather than a hang that only the
// runner's timeout ends.
#ifndef TESTING_DEADLINE_H_
#define TESTING_DEADLINE_H_

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

class Deadline {
 public:
  Deadline(std::chrono::seconds limit, std::string where)
      : where_(std::move(where)), watch_([this, limit] { watch(limit); }) {}
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    watch_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  void watch(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_for(lock, limit, [this] { return done_; })) return;
    std::fprintf(stderr, "FAILED: still waiting after %lld s in %s\n",
                 static_cast<long long>(limit.count()), where_.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }

  std::string where_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread watch_;  // last: it starts once the rest is there
};

}  // namespace testing_support

#endif  // TESTING_DEADLINE_H_
