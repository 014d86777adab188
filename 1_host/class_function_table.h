#pragma once
// The class function table of the class data block: what the host calls by
// position, and the signature of each entry.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/class_object.h"
#include "1_host/component.h"

namespace qor {

// Positions in the classFunctionTable.
enum ClassFunctionEntry : int {
  kClassAddRef = 0,
  kClassRelease = 1,
  kClassNew = 2,
  kClassDelete = 3,
  kClassDeleteThroughComponent = 4,
  kClassNoOp = 5,
};

// The class functions as the class function table holds them.
using ClassCountFunction = int32_t (*)(ClassObject* classObject, CallContext* ctx,
                                       int32_t* newCount);
using ClassNewFunction = int32_t (*)(ClassObject* classObject, CallContext* ctx,
                                     ComponentReference** referenceOut);
using ClassDeleteFunction = int32_t (*)(ClassObject* classObject, CallContext* ctx,
                                        ComponentReference* reference);
using DeleteThroughComponentFunction = int32_t (*)(ClassObject* classObject, CallContext* ctx,
                                                   Component* component);
using ClassNoOpFunction = int32_t (*)();

}  // namespace qor
