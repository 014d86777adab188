/*
 * Lets threads meet at a counter kept under one mutex, so that no body begins before the last
 * thread has arrived.
 */
#include "tests/support/run_together.h"

#include <thread>
#include <vector>

namespace qor::test {

void StartLine::arriveAndWait() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (++arrived_ == expected_) {
    allThere_.notify_all();
    return;
  }
  allThere_.wait(lock, [&] { return arrived_ >= expected_; });
}

void runTogether(int threads, const std::function<void(int)>& body) {
  StartLine start(threads);
  std::vector<std::thread> running;
  running.reserve(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      start.arriveAndWait();
      body(t);
    });
  }
  // Joining keeps start and body alive for the threads, which hold them by reference.
  for (std::thread& thread : running) thread.join();
}

}  // namespace qor::test
