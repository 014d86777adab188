#pragma once
// The host's dispatcher for client calls: kernel slot 176 queues a work item,
// worker threads run its call block, and kernel slot 167 blocks the client
// thread until its item is done.
//
// How items run:
// - A worker runs one item at a time. Items whose call blocks have the same
//   target (component reference) never run at once and run in the order they
//   were submitted; items of different targets may be in flight on different
//   workers together.
// - A worker holds the host's run token, taken as the worker's own thread
//   identity, while it runs a call block, so module code still runs on one
//   thread at a time and the module's lock fast path stays correct. A block
//   that waits in the host (slot 196) gives the token up, which lets another
//   worker run an item of another target meanwhile.
// - An item chosen by failItems() is given up: its failure word becomes 1 and
//   its call block is not run.
//
// Slots 176 and 167 are in the host's kernel vector while at least one
// dispatcher is alive. Each records its call through Kernel::enter().
// Slot 176 finds the dispatcher by its record and remembers the item as the
// calling thread's pending one (one at a time per thread); a planned failure
// answers its code and queues nothing. Any refusal also sets the item's
// failure word, since the module reads no answer from slot 176: to it a
// refused item is one the host gave up on. Slot 167 waits for the calling
// thread's pending item, with the run token given up when the caller holds it
// (and taken back, with the caller's identity, before it returns); a planned
// failure still waits, since the item lives in the caller's frame, and then
// answers its code. After slot 167 the item's failure word and the block's
// result are final.
//
// The completion cell the record names is a word of the dispatcher whose
// value means nothing; slot 167 only checks that the caller passed it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "1_host/dual_runtime.h"
#include "host/kernel/kernel.h"

namespace qor::host {

// Slot 176: the record belongs to no live dispatcher; nothing is queued.
constexpr int32_t kDispatcherUnknownRecord = static_cast<int32_t>(0x8001F940);
// Slot 176: the calling thread has not yet waited for its previous item; nothing is queued.
constexpr int32_t kDispatcherItemPending = static_cast<int32_t>(0x8001F941);
// Slot 167: the calling thread has no pending item; nothing was waited for.
constexpr int32_t kDispatcherNothingPending = static_cast<int32_t>(0x8001F942);
// Slot 167: the cell is not the completion cell of the item's dispatcher (waited all the same).
constexpr int32_t kDispatcherWrongCompletionCell = static_cast<int32_t>(0x8001F943);

// Workers' thread identities are handed out from here on, distinct per dispatcher.
constexpr uint32_t kFirstWorkerThreadId = 0x1000;

class WorkDispatcher {
 public:
  // Starts `workers` threads that run submitted items.
  explicit WorkDispatcher(Kernel& host, int workers = 2);
  // Joins the workers; no item may be pending and no thread waiting in slot 167.
  ~WorkDispatcher();
  WorkDispatcher(const WorkDispatcher&) = delete;
  WorkDispatcher& operator=(const WorkDispatcher&) = delete;

  // What DualRuntime::dispatcher points at; its completionCell is set.
  HostDispatcher* record() { return &record_; }
  // Items nth.. (1-based, counted from now) get a non-zero failure word and are NOT run.
  void failItems(uint64_t nth, uint64_t count = 1);
  // Items slot 176 accepted.
  uint64_t itemsSubmitted() const;
  // Items whose call block a worker ran (given-up items are not counted).
  uint64_t itemsRun() const;
  // Items a worker found waiting for another item on their target to finish.
  uint64_t itemsHeldBack() const;
  // The thread identity worker `index` takes the run token with.
  uint32_t workerThreadId(int index) const { return firstThreadId_ + static_cast<uint32_t>(index); }

 private:
  struct Queued {
    HostWorkItem* item;
    const void* target;  // the call block's target, read at submission
    uint64_t ticket;
    bool giveUp;
    bool heldBack;  // counted in heldBack_
  };

  // Slots 176 and 167.
  static int32_t submitWork(uint32_t vector, uint32_t slot, HostDispatcher* dispatcher,
                            HostWorkItem* item);
  static int32_t awaitWork(uint32_t vector, uint32_t slot, void* completionCell, int32_t zero);
  // The live dispatcher whose record this is; null when none.
  static WorkDispatcher* owning(const HostDispatcher* record);

  // Queues the item; its ticket.
  uint64_t queue(HostWorkItem* item);
  // Blocks until the item with this ticket is done.
  void waitFor(uint64_t ticket);
  // A worker's loop until the dispatcher stops and the queue is empty.
  void work(uint32_t threadId);
  // With mutex_ held: the first queued item that may start now; end() when
  // none. Counts the items it passes over for their busy target.
  std::deque<Queued>::iterator nextRunnable();

  Kernel& host_;
  HostDispatcher record_{};
  uint32_t completionCell_ = 0;
  uint32_t firstThreadId_;

  mutable std::mutex mutex_;
  std::condition_variable workChanged_;  // an item queued, a target freed, or stopping
  std::condition_variable itemDone_;
  std::deque<Queued> queue_;
  std::set<const void*> busyTargets_;
  std::set<uint64_t> unfinished_;  // tickets queued or running
  uint64_t submitted_ = 0;
  uint64_t run_ = 0;
  uint64_t heldBack_ = 0;
  uint64_t giveUpFrom_ = 0;   // submission numbers [giveUpFrom_, giveUpUntil_) are given up
  uint64_t giveUpUntil_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace qor::host
