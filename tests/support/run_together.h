#pragma once
// Starting thread tests together: a start line that threads wait at until
// all have arrived, and a runner that starts a body on many threads at once.
//
// Built on a mutex and a condition variable rather than std::barrier: the
// libstdc++ 12 that mingw-w64 ships makes std::barrier (like every atomic
// wait) on a platform without futexes from a value check followed by a
// condition-variable wait with no check under the lock, so a wake-up that
// comes between the two is lost and the waiter sleeps for ever. Under wine
// that stalled whole thread tests.
#include <condition_variable>
#include <functional>
#include <mutex>

namespace qor::test {

class StartLine {
 public:
  explicit StartLine(int threads) : expected_(threads) {}
  StartLine(const StartLine&) = delete;
  StartLine& operator=(const StartLine&) = delete;

  // Waits until `threads` threads have arrived.
  void arriveAndWait();

 private:
  std::mutex mutex_;
  std::condition_variable allThere_;
  int expected_;
  int arrived_ = 0;
};

// Runs body(t) for t in [0, threads) on as many threads, which start
// together; returns when all have ended.
void runTogether(int threads, const std::function<void(int)>& body);

}  // namespace qor::test
