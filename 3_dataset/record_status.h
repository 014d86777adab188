#pragma once
// The per-record codes of an update or delete, one per bookmark in the
// recordStatus array the client reads.
#include <cstdint>

namespace qor {

// A record's code. The client reads it as an int32 element: raw() when stored.
enum class RecordStatus : int32_t {
  kDone = 0,         // rewritten or deleted
  kFailed = 5,       // any reason not told apart below
  kLocked = 6,       // locked by another user, or not rewritable
  kUnreachable = 8,  // not addressable by offset, or no record there
  kUnavailable = 9,  // not available
};

// The element stored in the client's array.
constexpr int32_t raw(RecordStatus status) { return static_cast<int32_t>(status); }

}  // namespace qor
