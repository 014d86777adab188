#pragma once
// The identifiers of the DataSet class and of the interfaces it offers.
#include <cstdint>

#include "1_host/guid.h"

namespace qor {

// Class id of DataSet.
extern const Guid IYO_V1M1_CLSID;
// Client interface V1M0 (methods 2 to 25).
extern const Guid IYO_V1M0_IID;
// Client interface V1M1 (methods 2 to 28).
extern const Guid IYO_V1M1_IID;
// The standard support-error-info interface.
extern const Guid kSupportErrorInfoIid;
// The registered type library that describes both client interfaces.
extern const Guid kTypeLibraryId;
constexpr uint16_t kTypeLibraryMajorVersion = 1;
constexpr uint16_t kTypeLibraryMinorVersion = 1;

}  // namespace qor
