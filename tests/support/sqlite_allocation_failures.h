#pragma once
// SQLite's allocator with failures on request, for the SQLite storage's
// out-of-memory sweeps. It is put in place before SQLite starts (SQLite
// takes an allocator only then) and passes every allocation through to
// SQLite's own until a test plans a failure.
#include <cstdint>
#include <string>

namespace qor::test {

class SqliteAllocationFailures {
 public:
  // Empty when the failing allocator is in place; otherwise why not.
  static const std::string& unavailable();
  // Fails the nth allocation (1-based) from now, and only that one.
  static void failNth(int64_t nth);
  static void clear();
  // Failures made since the last failNth.
  static int64_t injected();
};

}  // namespace qor::test
