#pragma once
// Error kinds of errors reported with text: an identifier and a result code.
#include <cstdint>

#include "1_host/guid.h"
#include "1_host/layout_check.h"

namespace qor {

struct ErrorKind {
  Guid identifier;
  int32_t code;
};
QOR_CHECK_SIZE(ErrorKind, 20);

}  // namespace qor
