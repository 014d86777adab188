#include "4_binding/interface_table.h"

#include "1_host/class_ids.h"

namespace qor {

const InterfaceTableEntry kInterfaceTable[kClientInterfaceCount + 1] = {
    {&IYO_V1M0_IID, nullptr},
    {&IYO_V1M1_IID, nullptr},
    {&kSupportErrorInfoIid, nullptr},
    {nullptr, nullptr},
};

}  // namespace qor
