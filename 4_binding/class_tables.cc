/*
 * Fills the component method table and the class function table with functions cast to the common
 * HostEntry type. Callers must cast an entry back to its own signature, as DataSetDeleteFunc does
 * for the destructor.
 */
#include "4_binding/class_tables.h"

#include "4_binding/class_functions.h"
#include "4_binding/component_creation.h"
#include "4_binding/component_deletion.h"
#include "4_binding/method_catalog.h"

namespace qor {

namespace {

// The fold stores each method at its own kNumber, so the order of the list does not decide the
// slot.
template <typename... Methods>
void writeMethods(HostEntry* table, MethodList<Methods...>) {
  ((table[Methods::kNumber] = tableEntry(Methods::kFunction)), ...);
}

}  // namespace

void writeComponentMethodTable(HostEntry (&table)[kMethodCount + 1]) {
  writeMethods(table, DataSetMethods{});
  table[kCompDtorEntry] = tableEntry(&CompDtor);
}

void writeClassFunctionTable(HostEntry (&table)[kClassFunctionCount]) {
  table[kClassAddRef] = tableEntry(&classAddRef);
  table[kClassRelease] = tableEntry(&classRelease);
  table[kClassNew] = tableEntry(&DataSetClassNew);
  table[kClassDelete] = tableEntry(&iyoV1m1ClassDelete);
  table[kClassDeleteThroughComponent] = tableEntry(&deleteThroughComponent);
  table[kClassNoOp] = tableEntry(&classNoOp);
}

}  // namespace qor
