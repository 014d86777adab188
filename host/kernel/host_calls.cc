/*
 * Counts logged host calls and decides at which call of a (vector, slot) pair a planned code is
 * answered. Planning sets a bit in the shared watching word, which sends Kernel::enter() down its
 * slow path to next(); clear() drops that bit together with the plans.
 */
#include "host/kernel/host_calls.h"

#include <algorithm>

namespace qor::host {

int64_t HostCallLog::count(uint32_t vector, uint32_t slot) const {
  return std::count(calls_.begin(), calls_.end(), HostCall{vector, slot});
}

int64_t HostCallLog::countVector(uint32_t vector) const {
  return std::count_if(calls_.begin(), calls_.end(),
                       [vector](const HostCall& call) { return call.vector == vector; });
}

void SlotFailurePlan::failNth(uint32_t vector, uint32_t slot, int64_t n, int32_t code) {
  // Replaces an earlier plan for the slot, so counting restarts at 0.
  plans_[{vector, slot}] = Plan{0, n, false, code};
  if (watching_ != nullptr) watching_->fetch_or(kWatchSlotFailures);
}

void SlotFailurePlan::failFrom(uint32_t vector, uint32_t slot, int64_t n, int32_t code) {
  plans_[{vector, slot}] = Plan{0, n, true, code};
  if (watching_ != nullptr) watching_->fetch_or(kWatchSlotFailures);
}

void SlotFailurePlan::clear() {
  plans_.clear();
  injected_ = 0;
  if (watching_ != nullptr) watching_->fetch_and(~kWatchSlotFailures);
}

std::optional<int32_t> SlotFailurePlan::next(uint32_t vector, uint32_t slot) {
  auto found = plans_.find({vector, slot});
  if (found == plans_.end()) return std::nullopt;
  Plan& plan = found->second;
  ++plan.calls;
  // With at = 3, calls 1 and 2 pass and call 3 is due; call 4 is due only when the plan repeats.
  bool due = plan.repeat ? plan.calls >= plan.at : plan.calls == plan.at;
  if (!due) return std::nullopt;
  ++injected_;
  return plan.code;
}

}  // namespace qor::host
