// The interlocked operations, alone and under contention
// (platform/interlocked.cc). Built with ThreadSanitizer these also show that
// the operations are atomic to the race detector.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/automation.h"

namespace {

// Checks what the interlocked operations return on a single thread, then runs them from several
// threads and checks totals that a lost or doubled update would change. onThreads starts kThreads
// threads on the same body, passes each its number from 0 and joins them all, so the code after it
// reads final values and the body may capture locals by reference.
constexpr int kThreads = 4;
constexpr int kRounds = 20000;

template <typename Body>
void onThreads(Body body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  for (std::thread& thread : threads) thread.join();
}

TEST(InterlockedTest, AnswersTheValuesWindowsDoes) {
  LONG volatile value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5) << "the previous value";
  // Copies the volatile into a plain LONG for the comparison.
  EXPECT_EQ(LONG{value}, 9);
  // The arguments are target, new value, expected value. The result is the value found, so the
  // exchange took place exactly when the result equals the expected value.
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 8), 9) << "not equal: unchanged";
  EXPECT_EQ(LONG{value}, 9);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 9), 9) << "equal: replaced";
  EXPECT_EQ(LONG{value}, 1);
  value = 0x7FFFFFFF;
  EXPECT_EQ(InterlockedIncrement(&value), static_cast<LONG>(0x80000000u)) << "wraps as 32 bits";
  value = 0;
  EXPECT_EQ(InterlockedDecrement(&value), -1);

  int a = 0, b = 0;
  PVOID volatile pointer = &a;
  EXPECT_EQ(InterlockedExchangePointer(&pointer, &b), &a);
  EXPECT_EQ(PVOID{pointer}, &b);
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, nullptr, &a), &b);
  EXPECT_EQ(PVOID{pointer}, &b);
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, nullptr, &b), &b);
  EXPECT_EQ(PVOID{pointer}, nullptr);
}

TEST(InterlockedTest, IncrementsAndDecrementsFromManyThreadsLoseNothing) {
  LONG volatile count = 0;
  onThreads([&](int t) {
    for (int i = 0; i < kRounds; ++i) {
      InterlockedIncrement(&count);
      // Odd threads undo each increment, so threads 0 and 2 leave 20000 each, 40000 in all. The
      // expected formula needs an even kThreads.
      if (t % 2 == 1) InterlockedDecrement(&count);
    }
  });
  EXPECT_EQ(LONG{count}, kThreads / 2 * kRounds);
}

TEST(InterlockedTest, ExactlyOneReleaseSeesTheLastReference) {
  for (int round = 0; round < 200; ++round) {
    // 200 references, 50 dropped by each of four threads. The decrements return distinct values,
    // so a single one returns 0; that is what lets a Release decide to free.
    LONG volatile references = kThreads * 50;
    LONG volatile lastReleases = 0;
    onThreads([&](int) {
      for (int i = 0; i < 50; ++i) {
        if (InterlockedDecrement(&references) == 0) InterlockedIncrement(&lastReleases);
      }
    });
    ASSERT_EQ(LONG{references}, 0);
    ASSERT_EQ(LONG{lastReleases}, 1) << round;
  }
}

TEST(InterlockedTest, CompareExchangeMakesALockFreeSum) {
  LONG volatile sum = 0;
  onThreads([&](int t) {
    for (int i = 0; i < kRounds; ++i) {
      // Comparing with 0 and storing 0 reads the value atomically.
      LONG seen = InterlockedCompareExchange(&sum, 0, 0);
      for (;;) {
        // Adds t + 1 if the sum is still the value last seen. Otherwise another thread got in
        // first, and the value found becomes the next expectation.
        LONG found = InterlockedCompareExchange(&sum, seen + t + 1, seen);
        if (found == seen) break;
        seen = found;
      }
    }
  });
  // Threads 0 to 3 add 1 to 4 per round, 20000 * 10 = 200000; the sum in brackets is written for
  // four threads.
  EXPECT_EQ(LONG{sum}, kRounds * (1 + 2 + 3 + 4));
}

TEST(InterlockedTest, PointerExchangesHandEachObjectToOneTaker) {
  // Threads swap their own slot into a shared cell; every object comes out exactly once.
  std::vector<int> objects(kThreads * 1000);
  std::vector<std::vector<int*>> taken(kThreads);
  PVOID volatile cell = nullptr;
  onThreads([&](int t) {
    for (int i = 0; i < 1000; ++i) {
      PVOID previous = InterlockedExchangePointer(&cell, &objects[t * 1000 + i]);
      // Each thread appends to its own list, so the lists need no lock.
      if (previous != nullptr) taken[t].push_back(static_cast<int*>(previous));
    }
  });
  // The object stored last was not swapped out by any thread; without this step its count would
  // stay 0.
  PVOID last = InterlockedExchangePointer(&cell, nullptr);
  for (auto& list : taken) {
    for (int* object : list) ++*object;
  }
  ++*static_cast<int*>(last);
  for (int count : objects) ASSERT_EQ(count, 1);

  PVOID volatile claim = nullptr;
  LONG volatile winners = 0;
  int prize = 0;
  onThreads([&](int) {
    // Finding nullptr means this thread made the claim; the others find the prize already there.
    if (InterlockedCompareExchangePointer(&claim, &prize, nullptr) == nullptr) InterlockedIncrement(&winners);
  });
  EXPECT_EQ(LONG{winners}, 1);
  EXPECT_EQ(PVOID{claim}, &prize);
}

}  // namespace
