#pragma once
// Failure sweeps: run one operation again and again, failing a different
// allocation or host call each time, and check after every failing attempt.
//
// Every attempt starts from a fresh arrangement, so a sweep takes four steps:
//   arrange  builds what the operation needs (runs with no failure planned)
//   act      runs the operation under test (runs with the failure planned)
//   check    inspects the outcome of a failing attempt: the stated result,
//            that nothing was stored, that no block is left over (compare
//            host.liveBlocks() with the attempt's liveBlocksBefore)
//   dispose  undoes arrange (optional), after check and after the final run
// The failure plan is cleared before check and dispose run, so their own
// allocations and calls never fail. Assert that the returned count is > 0,
// so a sweep that never reached a failure cannot pass.
#include <cstdint>
#include <functional>
#include <string>

#include "host/kernel/host_calls.h"
#include "host/host.h"

namespace qor::test {

struct AllocationAttempt {
  int64_t failedAllocation;  // 1-based, counted across every pool of the host
  int64_t liveBlocksBefore;  // host.liveBlocks() after arrange
};

struct AllocationSweep {
  std::function<void()> arrange{};
  std::function<void()> act{};
  std::function<void(const AllocationAttempt&)> check{};
  std::function<void()> dispose{};
  int64_t limit = 100000;  // attempts before the sweep gives up (a test failure)
};

// Fails the 1st, 2nd, ... allocation of act until an attempt runs without
// reaching the planned failure. Returns the number of failing attempts.
int64_t runAllocationSweep(host::Host& host, const AllocationSweep& sweep);

struct HostCallAttempt {
  host::HostCall call;  // the call made to fail
  int64_t nth;             // which call of its slot (1-based) within act
  int64_t liveBlocksBefore;
};

struct HostCallSweep {
  std::function<void()> arrange{};
  std::function<void()> act{};
  std::function<void(const HostCallAttempt&)> check{};
  std::function<void()> dispose{};
  int32_t code = 0;  // what the failing call answers
  // Calls to sweep; null: every call but the trace slot, which cannot fail.
  std::function<bool(const host::HostCall&)> include{};
};

// True for the calls of every vector but the kernel's: the table engine, its
// services and the format service (an include for the engine's sweeps).
bool outsideKernel(const host::HostCall& call);

// "vector/slot call n": the failed call of an attempt, for failure messages.
std::string describe(const HostCallAttempt& attempt);

// Records the host calls of one successful run of act, then for each recorded
// call runs act again with that call answering `code`. Returns the number of
// failing attempts.
int64_t runHostCallSweep(host::Host& host, const HostCallSweep& sweep);

}  // namespace qor::test
