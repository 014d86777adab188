/*
 * Runs the module's work items on the host's own threads, behind two kernel slots. submitWork
 * queues an item and notes its ticket for the calling thread; awaitWork, on the same thread,
 * blocks until that ticket is finished, so a thread has to alternate the two. Workers take items
 * in order but pass over those whose target is busy, so a target is not entered by two workers of
 * one dispatcher at once. An item that is refused, given up or not kept is marked in its
 * failureWord. The slots serve all live dispatchers through a shared registry.
 */
#include "host/dispatcher/work_dispatcher.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "1_host/call_block.h"

namespace qor::host {

namespace {

// Live dispatchers; slot 176 finds its dispatcher here.
std::mutex g_registryMutex;
std::vector<WorkDispatcher*> g_dispatchers;

// Shared by all dispatchers, so that their workers' thread ids do not overlap.
std::atomic<uint32_t> g_nextWorkerThreadId{kFirstWorkerThreadId};

// The item the calling thread submitted and has not yet waited for.
struct PendingItem {
  WorkDispatcher* dispatcher = nullptr;
  uint64_t ticket = 0;
};
thread_local PendingItem t_pending;

[[noreturn]] void dispatcherFailure(const char* message) {
  std::fprintf(stderr, "host: work dispatcher %s\n", message);
  std::abort();
}

// type_identity_t stops deduction: the caller must name the signature, and a function that does
// not match it fails to compile before the cast can hide the difference.
template <typename Entry>
HostEntry asHostEntry(std::type_identity_t<Entry> entry) {
  return reinterpret_cast<HostEntry>(entry);
}

// The signatures the module calls slots 176 and 167 with.
using SubmitWorkEntry = int32_t (*)(uint32_t, uint32_t, HostDispatcher*, HostWorkItem*);
using AwaitWorkEntry = int32_t (*)(uint32_t, uint32_t, void*, int32_t);

}  // namespace

// Reserves one id per worker. The initializers run before the check below, so max keeps a negative
// count from reaching the counter.
WorkDispatcher::WorkDispatcher(Kernel& host, int workers)
    : host_(host),
      firstThreadId_(g_nextWorkerThreadId.fetch_add(static_cast<uint32_t>(std::max(workers, 1)))) {
  if (workers < 1) dispatcherFailure("needs at least one worker");
  record_.completionCell = &completionCell_;
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    // The entries are static and find their dispatcher by record, so one installation serves later
    // dispatchers as well.
    if (g_dispatchers.empty()) {
      host_.setSlot(kKernelVector, kKernelSubmitWork, asHostEntry<SubmitWorkEntry>(&submitWork));
      host_.setSlot(kKernelVector, kKernelAwaitWork, asHostEntry<AwaitWorkEntry>(&awaitWork));
    }
    g_dispatchers.push_back(this);
  }
  // Threads start last, when the record and the registry entry are in place.
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this, i] { work(workerThreadId(i)); });
}

WorkDispatcher::~WorkDispatcher() {
  {
    // Set under the mutex, so a worker about to wait cannot miss the notification. Items still
    // queued are run before the joins return.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workChanged_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  std::lock_guard<std::mutex> lock(g_registryMutex);
  g_dispatchers.erase(std::find(g_dispatchers.begin(), g_dispatchers.end(), this));
  if (g_dispatchers.empty()) {
    // Back to the host's "not provided" entries.
    host_.setSlot(kKernelVector, kKernelSubmitWork, nullptr);
    host_.setSlot(kKernelVector, kKernelAwaitWork, nullptr);
  }
}

void WorkDispatcher::failItems(uint64_t nth, uint64_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts from the next submission: with 10 submitted, failItems(2, 3) gives up tickets 12, 13
  // and 14, while 11 still runs. A new call replaces the earlier range.
  giveUpFrom_ = submitted_ + nth;
  giveUpUntil_ = giveUpFrom_ + count;
}

uint64_t WorkDispatcher::itemsSubmitted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return submitted_;
}

uint64_t WorkDispatcher::itemsRun() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return run_;
}

uint64_t WorkDispatcher::itemsHeldBack() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return heldBack_;
}

WorkDispatcher* WorkDispatcher::owning(const HostDispatcher* record) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  for (WorkDispatcher* dispatcher : g_dispatchers) {
    // Compares addresses without reading the record, so an unknown or null pointer just finds
    // nothing.
    if (&dispatcher->record_ == record) return dispatcher;
  }
  return nullptr;
}

int32_t WorkDispatcher::submitWork(uint32_t vector, uint32_t slot, HostDispatcher* record,
                                   HostWorkItem* item) {
  int32_t refusal = 0;
  if (auto code = Kernel::current().enter(vector, slot)) {
    refusal = *code;
  } else if (WorkDispatcher* dispatcher = owning(record); dispatcher == nullptr) {
    refusal = kDispatcherUnknownRecord;
  } else if (t_pending.dispatcher != nullptr) {
    refusal = kDispatcherItemPending;
  } else {
    t_pending = {dispatcher, dispatcher->queue(item)};
    return 0;
  }
  // The module reads no answer from this slot: a refused item is one the
  // host gave up on, and slot 167 then has nothing to wait for.
  if (item != nullptr) item->failureWord = 1;
  return refusal;
}

int32_t WorkDispatcher::awaitWork(uint32_t vector, uint32_t slot, void* completionCell, int32_t) {
  Kernel& host = Kernel::current();
  // A planned failure does not skip the wait: it is returned after the item is done, so that no
  // worker still uses the item when the caller goes on.
  std::optional<int32_t> planned = host.enter(vector, slot);
  PendingItem pending = t_pending;
  // Cleared on every path, so that the thread may submit again whatever this call answers.
  t_pending = {};
  if (pending.dispatcher == nullptr) return planned ? *planned : kDispatcherNothingPending;
  // The worker that runs the item needs the token; the caller's identity is
  // what the token set in the thread cell when the caller took it.
  RunToken& token = host.runToken();
  bool held = token.heldByCaller();
  uint32_t callerId = held ? *host.hostBlock()->fallbackThreadCell : 0;
  // Keeping the token through the wait would deadlock, as the worker could not start the item.
  if (held) token.give();
  pending.dispatcher->waitFor(pending.ticket);
  if (held) token.take(callerId);
  if (planned) return *planned;
  if (completionCell != pending.dispatcher->record_.completionCell)
    return kDispatcherWrongCompletionCell;
  return 0;
}

uint64_t WorkDispatcher::queue(HostWorkItem* item) {
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ticket = ++submitted_;
    bool giveUp = ticket >= giveUpFrom_ && ticket < giveUpUntil_;
    // A given-up item's call block is not read. For the others the target is copied now, for
    // nextRunnable to compare.
    queue_.push_back({item, giveUp ? nullptr : item->callBlock->target, ticket, giveUp, false});
    // Entered under the same lock as the queue, so a ticket missing from the set means a finished
    // item.
    unfinished_.insert(ticket);
  }
  workChanged_.notify_all();
  return ticket;
}

void WorkDispatcher::waitFor(uint64_t ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  itemDone_.wait(lock, [&] { return unfinished_.count(ticket) == 0; });
}

// Call with mutex_ held. If target A is busy and the queue is A, A, B, this returns B and counts
// both A items as held back, once each however often they are passed over. Items for one target
// still start in the order submitted.
std::deque<WorkDispatcher::Queued>::iterator WorkDispatcher::nextRunnable() {
  for (auto queued = queue_.begin(); queued != queue_.end(); ++queued) {
    if (queued->giveUp || busyTargets_.count(queued->target) == 0) return queued;
    if (!queued->heldBack) {
      queued->heldBack = true;
      ++heldBack_;
    }
  }
  return queue_.end();
}

void WorkDispatcher::work(uint32_t threadId) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    auto next = nextRunnable();
    if (next == queue_.end()) {
      // No runnable item can also mean that the rest wait for busy targets; a worker leaves only
      // when the queue is empty.
      if (stopping_ && queue_.empty()) return;
      workChanged_.wait(lock);
      continue;
    }
    // Copied because the erase ends the iterator.
    Queued queued = *next;
    queue_.erase(next);
    if (queued.giveUp) {
      queued.item->failureWord = 1;
    } else {
      // Marked busy before the unlock, or another worker could pick an item for the same target.
      busyTargets_.insert(queued.target);
      lock.unlock();
      {
        // Declared before the bracket, so the token is given back after the bracket is gone, and
        // before mutex_ is taken again.
        RunToken::Hold hold(host_.runToken(), threadId);
        CallBracket bracket(host_.callBrackets());
        CallBlock* block = queued.item->callBlock;
        block->entry(block);
        // What the call wrote could not be kept: the client hears that its
        // call was given up, not that it succeeded.
        if (!bracket.end()) queued.item->failureWord = 1;
      }
      lock.lock();
      busyTargets_.erase(queued.target);
      ++run_;
      // Wakes workers that found only items for this target.
      workChanged_.notify_all();
    }
    // Follows the last write to failureWord, so the waiting thread sees the final outcome.
    unfinished_.erase(queued.ticket);
    itemDone_.notify_all();
  }
}

}  // namespace qor::host
