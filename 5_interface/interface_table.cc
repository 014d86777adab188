/*
 * Lays out constant tables that pair each client interface id with the functions serving it.
 */
#include "4_binding/interface_table.h"

#include "1_host/class_ids.h"
#include "5_interface/client_function_tables.h"

namespace qor {

// Callers pick slots by position, so the IUnknown three must stay first; without automation slots,
// the interface's own method is slot 3.
const HostEntry kSupportErrorInfoFunctionTable[kSupportErrorInfoSlotCount] = {
    slotEntry(&clientQueryInterface<ClientInterface::kSupportErrorInfo>),
    slotEntry(&clientAddRef<ClientInterface::kSupportErrorInfo>),
    slotEntry(&clientRelease<ClientInterface::kSupportErrorInfo>),
    slotEntry(&clientInterfaceSupportsErrorInfo),
};

// The row of nulls takes the one element beyond kClientInterfaceCount.
const InterfaceTableEntry kInterfaceTable[kClientInterfaceCount + 1] = {
    {&IYO_V1M0_IID, V1M0FunctionTable::slots},
    {&IYO_V1M1_IID, V1M1FunctionTable::slots},
    {&kSupportErrorInfoIid, kSupportErrorInfoFunctionTable},
    {nullptr, nullptr},
};

}  // namespace qor
