/*
 * A watcher thread sleeps on a condition variable until the destructor sets over_ or the scaled
 * limit runs out. On a timeout it prints the test, the case and the last place given to at(), then
 * ends the whole process with status 3. The mutex guards over_ and where_, which both threads use.
 */
#include "testing/deadline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#ifndef TAVRO_TEST_SLOWDOWN
#define TAVRO_TEST_SLOWDOWN 1
#endif

namespace testing_support {

std::chrono::milliseconds Deadline::scaled(std::chrono::milliseconds limit) {
  return limit * TAVRO_TEST_SLOWDOWN;
}

Deadline::Deadline(std::chrono::milliseconds limit, std::string where) : case_(std::move(where)) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test info is null and test_ stays empty.
  if (info) test_ = std::string(info->test_suite_name()) + "." + info->name();
  watcher_ = std::thread([this, limit] { watch(scaled(limit)); });
}

Deadline::~Deadline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so the watcher can't miss the notification between testing over_ and
    // going to sleep.
    over_ = true;
  }
  changed_.notify_all();
  watcher_.join();
}

void Deadline::at(std::string where) {
  std::lock_guard<std::mutex> lock(mutex_);
  where_ = std::move(where);
}

void Deadline::watch(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (changed_.wait_for(lock, limit, [&] { return over_; })) return;
  // The threads of the test are stuck: nothing the test could still do
  // would end, so the process ends here, with the report.
  std::fprintf(stderr, "\nFAILED: %s: still waiting after %lld ms in %s%s%s\n", test_.c_str(),
               static_cast<long long>(limit.count()), case_.empty() ? "(the start)" : case_.c_str(),
               where_.empty() ? "" : ", at ", where_.c_str());
  std::fflush(stderr);
  // Runs no destructors or atexit handlers, which could block on the stuck threads.
  std::_Exit(3);
}

namespace {

class EachTest final : public ::testing::EmptyTestEventListener {
 public:
  explicit EachTest(std::chrono::milliseconds limit) : limit_(limit) {}
  void OnTestStart(const ::testing::TestInfo&) override {
    deadline_.emplace(limit_, "the test as a whole");
  }
  void OnTestEnd(const ::testing::TestInfo&) override { deadline_.reset(); }

 private:
  std::chrono::milliseconds limit_;
  std::optional<Deadline> deadline_;
};

}  // namespace

// The listener list takes ownership of the new EachTest.
bool Deadline::for_each_test(std::chrono::milliseconds limit) {
  ::testing::UnitTest::GetInstance()->listeners().Append(new EachTest(limit));
  return true;
}

}  // namespace testing_support
