/*
 * Wraps SQLite's own allocator in functions that can refuse one request. A static initialiser
 * saves the original method table and registers a copy with its function pointers replaced; malloc
 * and realloc then ask a shared countdown whether to fail, and the rest only forward. A test
 * should look at unavailable() first, plan with failNth() and read injected() afterwards.
 */
#include "tests/support/sqlite_allocation_failures.h"

#include <sqlite3.h>

#include <atomic>

namespace qor::test {

namespace {

sqlite3_mem_methods original;
std::atomic<int64_t> countdown{0};  // 0: no failure planned
std::atomic<int64_t> failures{0};

bool failsNow() {
  if (countdown.load(std::memory_order_relaxed) == 0) return false;
  // fetch_sub gives the value before the step: after failNth(3) the calls see 3, 2 and 1, and the
  // one that sees 1 fails and leaves 0, which switches the plan off.
  if (countdown.fetch_sub(1) != 1) return false;
  failures.fetch_add(1);
  return true;
}

void* failingMalloc(int size) { return failsNow() ? nullptr : original.xMalloc(size); }
// A refused realloc leaves the old block as it was, still the caller's to free.
void* failingRealloc(void* block, int size) {
  return failsNow() ? nullptr : original.xRealloc(block, size);
}
void forwardFree(void* block) { original.xFree(block); }
int forwardSize(void* block) { return original.xSize(block); }
int forwardRoundup(int size) { return original.xRoundup(size); }
int forwardInit(void* data) { return original.xInit(data); }
void forwardShutdown(void* data) { original.xShutdown(data); }

// Put in place while the program starts, before any test opens a database.
std::string install() {
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &original) != SQLITE_OK) {
    return "SQLite would not give its allocator (it had started already)";
  }
  sqlite3_mem_methods failing = original;
  failing.xMalloc = failingMalloc;
  failing.xRealloc = failingRealloc;
  failing.xFree = forwardFree;
  failing.xSize = forwardSize;
  failing.xRoundup = forwardRoundup;
  failing.xInit = forwardInit;
  failing.xShutdown = forwardShutdown;
  failing.pAppData = original.pAppData;
  if (sqlite3_config(SQLITE_CONFIG_MALLOC, &failing) != SQLITE_OK) {
    return "SQLite would not take another allocator (it had started already)";
  }
  return std::string();
}

const std::string installed = install();

}  // namespace

const std::string& SqliteAllocationFailures::unavailable() { return installed; }

void SqliteAllocationFailures::failNth(int64_t nth) {
  failures.store(0);
  countdown.store(nth);
}

void SqliteAllocationFailures::clear() { countdown.store(0); }

int64_t SqliteAllocationFailures::injected() { return failures.load(); }

}  // namespace qor::test
