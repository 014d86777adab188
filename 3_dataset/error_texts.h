#pragma once
// The fixed messages the DataSet reports with text.
#include "1_host/call_context.h"
#include "2_framework/error_kind_table.h"
#include "2_framework/error_report.h"

namespace qor {

inline constexpr char kReadOnlyText[] =
    "ERROR: An attempt was made to add, update or delete records in a file that was opened for "
    "readonly access.";
static_assert(sizeof(kReadOnlyText) - 1 == 106);

inline constexpr char kRelativeAccessText[] =
    "ERROR: Relative random access is not supported on this file.";
static_assert(sizeof(kRelativeAccessText) - 1 == 60);

inline constexpr char kInvalidBookmarkText[] = "ERROR: Invalid bookmark specified.";
static_assert(sizeof(kInvalidBookmarkText) - 1 == 34);

inline constexpr char kExclusiveAccessText[] =
    "ERROR: Exclusive access to this file could not be obtained.";
static_assert(sizeof(kExclusiveAccessText) - 1 == 59);

// The refusal of a change to a table opened for reading only.
inline MethodResult refuseReadOnly(CallContext* ctx) {
  return reportErrorText(ctx, kReadOnlyText, kErrorReadOnly);
}

}  // namespace qor
