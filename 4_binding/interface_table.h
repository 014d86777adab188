#pragma once
// The class object's interface table: the fixed list of the interfaces a
// client can ask a DataSet for, each with its client function table. The
// class binding stores it in every class object; the client interface layer,
// which owns the function tables, defines it.
#include "1_host/interface_table_entry.h"

namespace qor {

// The interfaces of kInterfaceTable; the table has one more entry, the end.
constexpr int kClientInterfaceCount = 3;

// V1M0, V1M1 and support-error-info, in that order, then two nulls.
extern const InterfaceTableEntry kInterfaceTable[kClientInterfaceCount + 1];

}  // namespace qor
