#pragma once
// The class object and the functions of the classFunctionTable, which the
// host and the framework call by position.
#include <cstdint>

#include "framework/call_context.h"
#include "framework/class_data.h"
#include "framework/class_object.h"
#include "framework/component.h"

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

// A class object (count 1) from the pool of the monitor's memory owner,
// stored at the out address; 0, or 0x80000803 with nothing stored or kept.
int32_t DataSetInitClassObject(ClassData* classData, uint32_t hostValue,
                               const ClassInformation* classInformation,
                               ClassObject** classObjectOut);

// Gives the class object and its tag copy back to its pool; 0.
int32_t DataSetTermClassObject(ClassObject* classObject);

// Adds 1 to the class object's count and stores the new count when asked; 0.
int32_t classAddRef(ClassObject* classObject, CallContext* ctx, int32_t* newCount);

// Subtracts 1, stores the new count when asked; at 0 terminates the object
// through the class data's term entry. 0.
int32_t classRelease(ClassObject* classObject, CallContext* ctx, int32_t* newCount);

// The sixth class function: takes nothing and answers 0.
int32_t classNoOp();

}  // namespace qor
