#pragma once
// The module's table of error kinds, one record for each kind of error a
// method reports with text.
#include "1_host/error_kind.h"

namespace qor {

// The module's fixed table: a name word "QOR", then a list whose first
// element points at the name word and whose next eleven point at the records.
extern const char kErrorKindTableName[4];
extern const ErrorKind kErrorKinds[11];
extern const void* const kErrorKindTable[12];

// 1-based record numbers of the records the DataSet reports.
enum ErrorKindRecord : int {
  kErrorReadOnly = 4,
  kErrorInvalidBookmark = 6,
  kErrorExclusiveAccess = 7,
  kErrorRelativeAccess = 9,
};

inline const ErrorKind* errorKindRecord(int record) { return &kErrorKinds[record - 1]; }

}  // namespace qor
