#pragma once
// Error kinds of errors reported with text: an identifier and a result code.
#include <cstdint>

#include "framework/guid.h"
#include "module/layout_check.h"

namespace qor {

struct ErrorKind {
  Guid identifier;
  int32_t code;
};
QOR_CHECK_SIZE(ErrorKind, 20);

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
