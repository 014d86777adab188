/*
 * Repeats an operation with one planned failure at a time. The allocation sweep does not know how
 * many allocations there are, so it raises n until an attempt finishes without the failure being
 * hit. The host call sweep first records a clean run and then fails the recorded calls one by one.
 * Both read whether the failure happened before clearing the plan.
 */
#include "tests/support/failure_sweeps.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace qor::test {

namespace {

void run(const std::function<void()>& step) {
  if (step) step();
}

bool sweptByDefault(const host::HostCall& call) {
  return !(call.vector == kKernelVector && call.slot == kKernelTrace);
}

}  // namespace

bool outsideKernel(const host::HostCall& call) { return call.vector != kKernelVector; }

std::string describe(const HostCallAttempt& attempt) {
  return std::to_string(attempt.call.vector) + "/" + std::to_string(attempt.call.slot) +
         " call " + std::to_string(attempt.nth);
}

int64_t runAllocationSweep(host::Host& host, const AllocationSweep& sweep) {
  host::AllocationPlan& plan = host.allocationPlan();
  for (int64_t n = 1; n <= sweep.limit; ++n) {
    plan.clear();
    run(sweep.arrange);
    // Counted after arrange, so that blocks still live after act can be compared with this number.
    AllocationAttempt attempt{n, host.liveBlocks()};
    plan.failNth(n);
    run(sweep.act);
    bool reached = plan.injected() > 0;
    plan.clear();
    if (!reached) {
      run(sweep.dispose);
      // Attempt n ran clean, so n - 1 attempts failed: with three allocations, the fourth attempt
      // ends the sweep and 3 is returned.
      return n - 1;
    }
    if (sweep.check) sweep.check(attempt);
    run(sweep.dispose);
    if (::testing::Test::HasFatalFailure()) return n;
  }
  ADD_FAILURE() << "allocation sweep still failing after " << sweep.limit << " attempts";
  return sweep.limit;
}

int64_t runHostCallSweep(host::Host& host, const HostCallSweep& sweep) {
  host::SlotFailurePlan& failures = host.slotFailures();
  failures.clear();
  host.allocationPlan().clear();

  run(sweep.arrange);
  host.calls().clear();
  run(sweep.act);
  // Kept as a copy because the log is cleared again for each attempt.
  std::vector<host::HostCall> recorded = host.calls().calls();
  run(sweep.dispose);

  int64_t attempts = 0;
  std::map<std::pair<uint32_t, uint32_t>, int64_t> seen;
  for (const host::HostCall& call : recorded) {
    // Numbered per vector and slot, so calls A, B, A become A 1, B 1, A 2.
    int64_t nth = ++seen[{call.vector, call.slot}];
    bool included = sweep.include ? sweep.include(call) : sweptByDefault(call);
    if (!included) continue;
    run(sweep.arrange);
    HostCallAttempt attempt{call, nth, host.liveBlocks()};
    host.calls().clear();
    failures.failNth(call.vector, call.slot, nth, sweep.code);
    run(sweep.act);
    bool reached = failures.injected() > 0;
    failures.clear();
    // The recorded call must come up again, so act has to make the same calls after each arrange.
    EXPECT_TRUE(reached) << "vector " << call.vector << " slot " << call.slot << " call " << nth
                         << " was not made again: the operation is not repeatable";
    ++attempts;
    if (sweep.check) sweep.check(attempt);
    run(sweep.dispose);
    if (::testing::Test::HasFatalFailure()) break;
  }
  return attempts;
}

}  // namespace qor::test
