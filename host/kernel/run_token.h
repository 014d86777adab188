#pragma once
// The host's run token: the scheduling guarantee the module's lock fast path
// relies on. A host thread holds the token while it runs module code, so no
// two threads ever run module code at the same moment; a thread gives the
// token up only where the host lets it wait (a lock held elsewhere, slot
// 196) or when its call is over. Whenever a thread takes the token the host
// sets its thread-identity cell to that thread's identity.
//
// A test that drives the module from one thread need not take the token;
// the thread-identity cell then keeps what setThreadId() put there. A host
// service that runs module code on a thread the host did not schedule (a
// client's Release) borrows the token with HoldUnlessHeld, which leaves the
// cell as it found it.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace qor::host {

class RunToken {
 public:
  explicit RunToken(uint32_t* threadCell) : threadCell_(threadCell) {}
  RunToken(const RunToken&) = delete;
  RunToken& operator=(const RunToken&) = delete;

  // Waits for the token and takes it as thread `threadId`.
  void take(uint32_t threadId);
  // Gives the token up; the calling thread must hold it.
  void give();
  // True when the calling thread holds this token.
  bool heldByCaller() const;

  // Gives the token up until another thread has held it and given it up in
  // turn, then takes it back; returns at once when no other thread waits for it.
  void yieldToOthers();
  // Gives the token up until `ready` (called with the token held) is true.
  void waitUntil(const std::function<bool()>& ready);

  // Holds the token for a scope.
  class Hold {
   public:
    Hold(RunToken& token, uint32_t threadId) : token_(token) { token_.take(threadId); }
    ~Hold() { token_.give(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    RunToken& token_;
  };

  // Holds the token for a scope on a thread that may hold it already (then
  // nothing changes). Otherwise it takes the token as `threadId` and, before
  // giving it up, puts back the value the thread-identity cell had when it
  // took it: a thread that drives the module without the token still reads
  // its own identity afterwards.
  class HoldUnlessHeld {
   public:
    HoldUnlessHeld(RunToken& token, uint32_t threadId);
    ~HoldUnlessHeld();
    HoldUnlessHeld(const HoldUnlessHeld&) = delete;
    HoldUnlessHeld& operator=(const HoldUnlessHeld&) = delete;

   private:
    RunToken& token_;
    bool taken_;
    uint32_t cellBefore_ = 0;
  };

 private:
  // With mutex_ held: waits until the token is free and another give than
  // `seenGives` happened (any give when seenGives is 0), then takes it; the
  // value the thread-identity cell had before.
  uint32_t takeLocked(std::unique_lock<std::mutex>& lock, uint32_t threadId, uint64_t seenGives);
  // With mutex_ held: gives the token up; the number of gives so far.
  uint64_t giveLocked();

  uint32_t* threadCell_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  uint64_t gives_ = 0;
  int32_t waiting_ = 0;  // threads waiting to take the token
};

}  // namespace qor::host
