#pragma once
// The record of host calls and the failure plan for vector slots.
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace qor::host {

struct HostCall {
  uint32_t vector;
  uint32_t slot;
  bool operator==(const HostCall&) const = default;
};

class HostCallLog {
 public:
  void record(uint32_t vector, uint32_t slot) { calls_.push_back({vector, slot}); }
  const std::vector<HostCall>& calls() const { return calls_; }
  // Calls of one slot since the last clear.
  int64_t count(uint32_t vector, uint32_t slot) const;
  // Calls of any slot of one vector since the last clear.
  int64_t countVector(uint32_t vector) const;
  void clear() { calls_.clear(); }

 private:
  std::vector<HostCall> calls_;
};

// Bits of a host's watching word: what its slot entries must do besides their work.
constexpr uint32_t kWatchCalls = 1;         // record every call
constexpr uint32_t kWatchSlotFailures = 2;  // consult the slot failure plan
constexpr uint32_t kWatchYields = 4;        // let waiting threads run first (yieldAtCallsOf)

// Answers a given code on the Nth call of a slot (counted from when the plan
// was made), once per plan.
class SlotFailurePlan {
 public:
  // `watching` gets kWatchSlotFailures while a plan is in force.
  explicit SlotFailurePlan(std::atomic<uint32_t>* watching = nullptr) : watching_(watching) {}
  void failNth(uint32_t vector, uint32_t slot, int64_t n, int32_t code);
  // Same code on every call from the nth on.
  void failFrom(uint32_t vector, uint32_t slot, int64_t n, int32_t code);
  void clear();
  // Counts one call of the slot; the code to answer when it is due.
  std::optional<int32_t> next(uint32_t vector, uint32_t slot);
  // Failures answered since the last clear (0: no planned call was reached).
  int64_t injected() const { return injected_; }

 private:
  struct Plan {
    int64_t calls = 0;
    int64_t at = 0;
    bool repeat = false;
    int32_t code = 0;
  };
  std::map<std::pair<uint32_t, uint32_t>, Plan> plans_;
  int64_t injected_ = 0;
  std::atomic<uint32_t>* watching_;
};

}  // namespace qor::host
