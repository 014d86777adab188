#pragma once
// The function tables of the class data block, each written into a fresh
// block by DataSetU_MAIN. Every entry is a function pointer the host (or the
// framework) calls by position with that entry's own signature.
#include "1_host/class_data.h"
#include "1_host/host_vectors.h"

namespace qor {

// A function as a table entry.
template <typename Function>
HostEntry tableEntry(Function function) {
  return reinterpret_cast<HostEntry>(function);
}

// Methods 0 to 28 in method order, then CompDtor.
void writeComponentMethodTable(HostEntry (&table)[kMethodCount + 1]);
// The component-reference gates of methods 0 to 28.
void writeGateTable(HostEntry (&table)[kMethodCount]);
// Call-block AddRef and Release, two empty entries, the entries of methods 2 to 28.
void writeCallBlockTable(HostEntry (&table)[kCallBlockTableSize]);
// Class AddRef, Release, DataSetClassNew, iyoV1m1ClassDelete, the delete
// through the component, and the function that answers 0.
void writeClassFunctionTable(HostEntry (&table)[kClassFunctionCount]);
// The class object's call-block entries for class functions 0 to 3.
void writeClassForwarders(HostEntry (&table)[kClassForwarderCount]);
// Interface AddRef and Release, then the untraced gates of the interface's methods.
void writeInterfaceMethodTables(HostEntry (&v1m0)[kV1M0TableSize],
                                HostEntry (&v1m1)[kV1M1TableSize]);

}  // namespace qor
