#pragma once
// The three client interfaces of a DataSet and what tells them apart: the
// interface id an interface object must carry, and the interface number a
// method call passes to the host.
#include <cstdint>

#include "1_host/class_ids.h"
#include "1_host/guid.h"

namespace qor {

// The values of V1M0 and V1M1 are their interface numbers in call blocks.
enum class ClientInterface : int32_t { kV1M0 = 0, kV1M1 = 1, kSupportErrorInfo = 2 };

// The id checked against every interface object of a V1M0 or V1M1 function;
// the support-error-info functions check none.
inline const Guid* checkedInterfaceId(ClientInterface version) {
  switch (version) {
    case ClientInterface::kV1M0: return &IYO_V1M0_IID;
    case ClientInterface::kV1M1: return &IYO_V1M1_IID;
    case ClientInterface::kSupportErrorInfo: return nullptr;
  }
  return nullptr;
}

}  // namespace qor
