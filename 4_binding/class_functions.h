#pragma once
// The class object and the functions of the classFunctionTable, which the
// host and the framework call by position.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/class_data.h"
#include "1_host/class_function_table.h"
#include "1_host/class_object.h"
#include "1_host/component.h"

namespace qor {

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
