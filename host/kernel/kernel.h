#pragma once
// The host's kernel: the host block and vector list, the kernel services the
// module relies on, memory owners with counted pools, trace lines, and, when
// a test watches, a record of host calls and failure injection.
//
// One kernel is current at a time (the module keeps one host block); host
// entries find it through Kernel::current(). The host serves one thread
// at a time: threads that run module code hold its run token (run_token.h).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "1_host/host_vectors.h"
#include "1_host/reference_lock.h"
#include "host/kernel/call_bracket.h"
#include "host/kernel/counted_pool.h"
#include "host/kernel/host_calls.h"
#include "host/kernel/run_token.h"

namespace qor::host {

constexpr int kVectorCount = 256;
constexpr int kSlotsPerVector = 400;

// Codes the kernel's own services answer.
constexpr int32_t kHostLockHeldElsewhere = static_cast<int32_t>(0x8001F900);  // slot 196
constexpr int32_t kHostNotYetProvided = static_cast<int32_t>(0x8001F901);
constexpr int32_t kHostModuleNotFound = static_cast<int32_t>(0x8001F902);     // slot 181
constexpr int32_t kHostLockNotHeld = static_cast<int32_t>(0x8001F903);        // slot 195
// A call service used on storage it does not fit (see serviceMisuse()).
constexpr int32_t kHostServiceMisuse = static_cast<int32_t>(0x8001F904);

// The host's "." missing value: a NaN with bytes 0-4 zero, byte 5 0xD1 (the
// complement of '.') and bytes 6-7 0xFF.
double hostDotMissingValue();

class Kernel {
 public:
  Kernel();
  virtual ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // The live host (there is at most one); aborts when there is none.
  static Kernel& current();
  static bool hasCurrent();

  HostBlock* hostBlock() { return &block_; }

  // Vector slots. Every entry the host installs records its call and honours
  // the failure plan through enter().
  void setSlot(uint32_t vector, uint32_t slot, HostEntry entry);
  HostEntry slot(uint32_t vector, uint32_t slot) const;
  // Records a call of (vector, slot); the code to answer when a failure is due.
  // Safe from threads without the run token (client threads in slots 176 and 167).
  // Costs one test of the watching word while no test records or plans failures.
  std::optional<int32_t> enter(uint32_t vector, uint32_t slot) {
    if (watching_.load(std::memory_order_relaxed) == 0) [[likely]] return std::nullopt;
    return enterWatched(vector, slot);
  }
  // Whether the host keeps its records of what calls did: calls() gets every
  // slot call, and the module lookups, sibling notices, link notifications,
  // contexts' raised codes and object services, and the dual runtime's hooks
  // and calls are listed. On from construction, so that tests can read what a
  // call did; hosts that only serve turn it off, so that a long run keeps no
  // growing lists.
  void recordCalls(bool on);
  bool recordingCalls() const { return (watching_.load() & kWatchCalls) != 0; }
  HostCallLog& calls() { return calls_; }
  // Every call of a slot of `vector` first lets the threads waiting for the
  // run token run (when the caller holds it), as a host does whose service
  // waits for storage or the disk: module code of other threads then runs
  // in the middle of a method. nullopt: no vector yields (the default).
  void yieldAtCallsOf(std::optional<uint32_t> vector);
  SlotFailurePlan& slotFailures() { return slotFailures_; }
  uint8_t useFlag(uint32_t vector) const { return useFlags_[vector]; }
  void clearUseFlags();

  // Memory: every owner's pool shares one allocation plan.
  AllocationPlan& allocationPlan() { return allocationPlan_; }
  HostOwner& makeOwner(const std::string& name);
  // The owner a plain test call runs with.
  HostOwner& callOwner() { return *callOwner_; }
  // Live blocks over every owner made by this host.
  int64_t liveBlocks() const;
  // Live bytes over every owner; the sum of the owners' peaks since resetPeaks().
  int64_t liveBytes() const;
  int64_t peakBytes() const;
  void resetPeaks();
  // Bytes the owners' pools hold from the system.
  int64_t heldBytes() const;
  std::string describeLiveBlocks() const;
  // Misuse over every owner's pool, after checking the guards of the blocks still live.
  std::vector<std::string> poolMisuse() const;
  // Forgets every pool's misuse (a test that made it on purpose).
  void clearPoolMisuse();
  // The pool of one of this host's owners that holds the block; null when none does.
  CountedPool* poolHolding(const void* block);

  // Call services used wrongly (a free of another kind's array, ...), over
  // every context; client threads record it too.
  void recordServiceMisuse(std::string line) {
    std::lock_guard<std::mutex> hold(misuseMutex_);
    serviceMisuse_.push_back(std::move(line));
  }
  std::vector<std::string> serviceMisuse() const {
    std::lock_guard<std::mutex> hold(misuseMutex_);
    return serviceMisuse_;
  }
  void clearServiceMisuse() {
    std::lock_guard<std::mutex> hold(misuseMutex_);
    serviceMisuse_.clear();
  }

  // Thread identity: the cells the module reads.
  void setThreadId(uint32_t id) { threadCell_ = id; }
  void usePreferredThreadCell(bool use);
  // Slot 349: the record given for a thread; answer non-zero to refuse.
  void setThreadRecord(uint32_t identifier, std::vector<uint8_t> bytes);
  void setThreadRecordResult(int32_t result) { threadRecordResult_ = result; }

  // Standard missing value (byte 368 of the standard values record).
  void setStandardMissingValue(double value) { standardValues_.standardMissingValue = value; }
  double standardMissingValue() const { return standardValues_.standardMissingValue; }

  // Trace: slot 3 formats printf-style and keeps every line it is given; the
  // switch is what the module reads to decide whether to write at all.
  void setTraceSwitch(bool on) { traceSettings_.traceSwitch = on ? 1 : 0; }
  const std::vector<std::string>& traceLines() const { return traceLines_; }
  void clearTraceLines() { traceLines_.clear(); }
  void addTraceLine(std::string line) { traceLines_.push_back(std::move(line)); }

  // Slot 284: single-character conversion; identity unless mapped.
  void mapCharacter(char from, char to) { characterMap_[static_cast<uint8_t>(from)] = to; }
  char convertCharacter(char c) const;

  // Slot 181: module vectors registered by name (8 characters, blank-padded).
  void registerModule(const std::string& name, const HostEntry* vector);
  void unregisterModule(const std::string& name);
  const HostEntry* findModule(const std::string& name) const;
  // Every lookup slot 181 was asked for: the registry it was given and the name.
  struct ModuleLookup {
    ModuleRegistry* registry;
    std::string name;
  };
  const std::vector<ModuleLookup>& moduleLookups() const { return moduleLookups_; }
  void recordModuleLookup(ModuleRegistry* registry, std::string name) {
    if (recordingCalls()) moduleLookups_.push_back({registry, std::move(name)});
  }

  // Lock nodes: slot 148 hands out fresh nodes; the free list is the block's.
  LockNode* newLockNode();
  int64_t lockNodesMade() const { return static_cast<int64_t>(lockNodes_.size()); }
  // Nodes on the free list now.
  int64_t freeLockNodes() const;
  // Threads waiting in slot 196 for a lock held by another thread.
  int32_t lockWaiters() const { return lockWaiters_; }

  // Threads that run module code hold this token.
  RunToken& runToken() { return runToken_; }

  // The brackets around the DataSet calls the host makes or serves.
  CallBrackets& callBrackets() { return callBrackets_; }


 private:
  // One counter of every owner's pool, added up.
  int64_t sumOverPools(int64_t (CountedPool::*counter)() const) const;
  friend struct KernelSlots;
  std::optional<int32_t> enterWatched(uint32_t vector, uint32_t slot);
  HostBlock block_{};
  std::vector<const HostEntry*> vectorList_;
  std::vector<std::unique_ptr<HostEntry[]>> vectors_;
  uint8_t useFlags_[kVectorCount]{};
  uint32_t threadCell_ = 1;
  StandardValues standardValues_{};
  TraceSettings traceSettings_{};
  std::vector<std::string> traceLines_;
  std::mutex enterMutex_;  // guards calls_ and slotFailures_ in enter()
  std::atomic<uint32_t> watching_{kWatchCalls};
  std::atomic<uint32_t> yieldingVector_{0};  // meaningful while kWatchYields is set
  HostCallLog calls_;
  SlotFailurePlan slotFailures_{&watching_};
  AllocationPlan allocationPlan_;
  std::vector<std::unique_ptr<HostOwner>> owners_;
  HostOwner* callOwner_ = nullptr;
  uint32_t threadRecordIdentifier_ = 0x51;
  std::vector<uint8_t> threadRecordBytes_;
  int32_t threadRecordResult_ = 0;
  char characterMap_[256];
  std::map<std::string, const HostEntry*> modules_;
  std::vector<std::unique_ptr<LockNode>> lockNodes_;
  int32_t lockWaiters_ = 0;
  RunToken runToken_{&threadCell_};
  CallBrackets callBrackets_;
  std::vector<ModuleLookup> moduleLookups_;
  mutable std::mutex misuseMutex_;
  std::vector<std::string> serviceMisuse_;
};

}  // namespace qor::host
