#include "4_binding/interface_table.h"

#include "1_host/class_ids.h"

namespace qor {

// The client function tables belong to the client interface layer; until it
// exists the entries name the interfaces only.
const InterfaceTableEntry kInterfaceTable[kClientInterfaceCount + 1] = {
    {&IYO_V1M0_IID, nullptr},
    {&IYO_V1M1_IID, nullptr},
    {&kSupportErrorInfoIid, nullptr},
    {nullptr, nullptr},
};

}  // namespace qor
