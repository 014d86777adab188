#pragma once
// The two sibling host modules told when a component reference goes away,
// found by name in the monitor's module registry (kernel slot 181). Each
// found module's vector is called at its 11th entry with its 23rd entry.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/component.h"

namespace qor {

constexpr int kSiblingNoticeEntry = 10;  // the 11th entry: a function
constexpr int kSiblingValueEntry = 22;   // the 23rd entry: a value passed back to it

// How the module calls the notice entry of each sibling.
using ReferenceNotice = int32_t (*)(HostEntry value, CallContext* ctx,
                                    ComponentReference* reference);
using HandleNotice = int32_t (*)(HostEntry value, CallContext* ctx, uint32_t siblingHandle);

// Tells QORPECOM that the reference goes away; nothing when it is not found.
void tellQorpecom(ModuleRegistry* registry, CallContext* ctx, ComponentReference* reference);

// Hands the reference's sibling handle to QORPEBRG; nothing when it is not found.
void tellQorpebrg(ModuleRegistry* registry, CallContext* ctx, uint32_t siblingHandle);

}  // namespace qor
