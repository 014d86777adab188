// The gate table: one component-reference gate per method, in method order.
#include "4_binding/class_tables.h"
#include "4_binding/gates.h"
#include "4_binding/method_catalog.h"

namespace qor {

namespace {

template <typename... Methods>
void writeGates(HostEntry* table, MethodList<Methods...>) {
  ((table[Methods::kNumber] = tableEntry(&Gates<Methods>::referenceGate)), ...);
}

}  // namespace

void writeGateTable(HostEntry (&table)[kMethodCount]) { writeGates(table, DataSetMethods{}); }

}  // namespace qor
