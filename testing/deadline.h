// A time limit of a test of threaded code of its own. A fault that makes
// two threads wait for each other then fails the test at once, saying what
// the test was doing, rather than hanging until the suite's time limit,
// which tells nothing:
//
//   Deadline deadline(std::chrono::seconds(30), "PiecePool failures");
//   for (int threads : {1, 2, 4}) {
//     deadline.at(std::to_string(threads) + " threads");
//     ...
//   }
//
// The limit grows with the slowdown of the build (ThreadSanitizer's, the
// debug build of the sanitizers).
#ifndef TESTING_DEADLINE_H_
#define TESTING_DEADLINE_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

class Deadline {
 public:
  // `where` names the case until at() says more.
  explicit Deadline(std::chrono::milliseconds limit, std::string where = "");
  // Ends the watch.
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // Where the test stands now, for the report.
  void at(std::string where);

  // The limit as this build gives it: `limit` times the slowdown.
  static std::chrono::milliseconds scaled(std::chrono::milliseconds limit);

  // A deadline for every test of the program from now on, besides those a
  // test sets itself: for a test program where any test may wait on
  // threads. True, so that a test file can call it at its start:
  //
  //   [[maybe_unused]] const bool kEachTestHasADeadline = Deadline::for_each_test(60s);
  static bool for_each_test(std::chrono::milliseconds limit);

 private:
  void watch(std::chrono::milliseconds limit);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string test_;
  std::string case_;
  std::string where_;
  bool over_ = false;
  std::thread watcher_;  // last: it starts once the rest is there
};

}  // namespace testing_support

#endif  // TESTING_DEADLINE_H_
