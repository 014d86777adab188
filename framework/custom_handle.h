#pragma once
// The handle an interface gate is called with. It belongs to the client
// interface layer, which lays out the rest of it; the gates read only the
// component reference it holds.
#include "framework/component.h"

namespace qor {

// What an interface gate is called with; it holds the component reference.
struct CustomHandle {
  ComponentReference* componentReference;
};

}  // namespace qor
