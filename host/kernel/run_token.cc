/*
 * Passes one token between threads using a mutex, a condition variable and a running count of
 * gives. Each way of getting the token ends in takeLocked(), which also writes the thread's
 * identity into the shared cell. A thread-local pointer records what the calling thread holds, so
 * misuse is detected without the mutex and aborts the program.
 */
#include "host/kernel/run_token.h"

#include <cstdio>
#include <cstdlib>

namespace qor::host {

namespace {

// The token the calling thread holds (at most one) and the identity it took it as.
thread_local const RunToken* t_heldToken = nullptr;
thread_local uint32_t t_threadId = 0;

[[noreturn]] void tokenMisuse(const char* what) {
  std::fprintf(stderr, "host: run token %s\n", what);
  std::abort();
}

}  // namespace

uint32_t RunToken::takeLocked(std::unique_lock<std::mutex>& lock, uint32_t threadId,
                              uint64_t seenGives) {
  ++waiting_;
  // If this thread's own give was number 5, it waits until the count differs from 5, which takes
  // another thread's take and give. The first give returns 1, so 0 is free to mean no such
  // condition.
  changed_.wait(lock, [&] { return !held_ && (seenGives == 0 || gives_ != seenGives); });
  --waiting_;
  held_ = true;
  // Read only now: every thread that held the token has finished writing it.
  uint32_t cellBefore = *threadCell_;
  *threadCell_ = threadId;
  t_heldToken = this;
  t_threadId = threadId;
  return cellBefore;
}

uint64_t RunToken::giveLocked() {
  held_ = false;
  t_heldToken = nullptr;
  return ++gives_;
}

void RunToken::take(uint32_t threadId) {
  if (heldByCaller()) tokenMisuse("taken twice by one thread");
  std::unique_lock<std::mutex> lock(mutex_);
  takeLocked(lock, threadId, 0);
}

void RunToken::give() {
  if (!heldByCaller()) tokenMisuse("given up by a thread that does not hold it");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    giveLocked();
  }
  changed_.notify_all();
}

bool RunToken::heldByCaller() const { return t_heldToken == this; }

void RunToken::yieldToOthers() {
  if (!heldByCaller()) tokenMisuse("yielded by a thread that does not hold it");
  uint32_t threadId = t_threadId;
  std::unique_lock<std::mutex> lock(mutex_);
  // Without a waiting thread there might be no further give, and takeLocked() would then block.
  if (waiting_ == 0) return;
  uint64_t seen = giveLocked();
  changed_.notify_all();
  takeLocked(lock, threadId, seen);
}

void RunToken::waitUntil(const std::function<bool()>& ready) {
  if (!heldByCaller()) tokenMisuse("waited on by a thread that does not hold it");
  uint32_t threadId = t_threadId;
  // Each failed check costs one full turn by another thread before the next check.
  while (!ready()) {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t seen = giveLocked();
    changed_.notify_all();
    takeLocked(lock, threadId, seen);
  }
}

RunToken::HoldUnlessHeld::HoldUnlessHeld(RunToken& token, uint32_t threadId)
    : token_(token), taken_(!token.heldByCaller()) {
  if (!taken_) return;
  std::unique_lock<std::mutex> lock(token_.mutex_);
  cellBefore_ = token_.takeLocked(lock, threadId, 0);
}

RunToken::HoldUnlessHeld::~HoldUnlessHeld() {
  if (!taken_) return;
  *token_.threadCell_ = cellBefore_;
  // The cell is restored before this call, because afterwards another thread may already have
  // written its own identity there.
  token_.give();
}

}  // namespace qor::host
