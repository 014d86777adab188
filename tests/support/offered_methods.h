#pragma once
// The catalog's methods that a client interface offers, in slot order: what
// the type library's tests expect each dual interface to describe.
#include <vector>

#include "4_binding/method_descriptions.h"

namespace qor::test {

// V1M0's methods, or with withVersion2Methods V1M1's.
inline std::vector<const MethodDescription*> offeredMethods(bool withVersion2Methods) {
  std::vector<const MethodDescription*> methods;
  for (const MethodDescription* method : catalog::kMethods) {
    if (method->interfaces == Interfaces::kCreatorOnly) continue;
    if (method->interfaces == Interfaces::kV1M1Only && !withVersion2Methods) continue;
    methods.push_back(method);
  }
  return methods;
}

}  // namespace qor::test
