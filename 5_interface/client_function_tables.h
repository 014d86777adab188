#pragma once
// The client function tables of a DataSet: V1M0 and V1M1, each the three
// IUnknown slots, the four automation slots and one slot per method of the
// interface in method order, and the support-error-info table. The host
// builds every interface object from them (through the interface table);
// their slots are called with the standard COM calling convention.
#include <cstddef>
#include <utility>

#include "1_host/host_vectors.h"
#include "4_binding/method_descriptions.h"
#include "5_interface/automation_dispatch.h"
#include "5_interface/client_interface.h"
#include "5_interface/interface_identity.h"
#include "5_interface/method_call.h"

namespace qor {

// The first method with a client slot, and the slot it has.
constexpr int kFirstClientMethod = 2;
constexpr int kFirstMethodSlot = 7;

constexpr int kV1M0MethodCount = 24;
constexpr int kV1M1MethodCount = 27;
constexpr int kV1M0SlotCount = kFirstMethodSlot + kV1M0MethodCount;
constexpr int kV1M1SlotCount = kFirstMethodSlot + kV1M1MethodCount;
constexpr int kSupportErrorInfoSlotCount = 4;

template <typename Function>
constexpr HostEntry slotEntry(Function function) {
  return reinterpret_cast<HostEntry>(function);
}

// A custom interface's table: slots 0 to 6, then methods 2 on.
template <ClientInterface kVersion, typename Methods>
struct ClientFunctionTable;

template <ClientInterface kVersion, size_t... I>
struct ClientFunctionTable<kVersion, std::index_sequence<I...>> {
  static const HostEntry slots[kFirstMethodSlot + sizeof...(I)];
};

template <ClientInterface kVersion, size_t... I>
const HostEntry ClientFunctionTable<kVersion, std::index_sequence<I...>>::slots[] = {
    slotEntry(&clientQueryInterface<kVersion>),
    slotEntry(&clientAddRef<kVersion>),
    slotEntry(&clientRelease<kVersion>),
    slotEntry(&clientGetTypeInfoCount<kVersion>),
    slotEntry(&clientGetTypeInfo<kVersion>),
    slotEntry(&clientGetIDsOfNames<kVersion>),
    slotEntry(&clientInvoke<kVersion>),
    slotEntry(&ClientMethodFunction<kVersion, *catalog::kMethods[kFirstClientMethod + I]>::call)...,
};

using V1M0FunctionTable =
    ClientFunctionTable<ClientInterface::kV1M0, std::make_index_sequence<kV1M0MethodCount>>;
using V1M1FunctionTable =
    ClientFunctionTable<ClientInterface::kV1M1, std::make_index_sequence<kV1M1MethodCount>>;

// The catalog offers exactly these methods on each interface.
constexpr bool offeredInOrder(ClientInterface version, int count) {
  for (int number = kFirstClientMethod; number < kFirstClientMethod + count; ++number) {
    const MethodDescription& method = *catalog::kMethods[number];
    if (clientSlot(method) != kFirstMethodSlot + number - kFirstClientMethod) return false;
    if (method.interfaces == Interfaces::kCreatorOnly) return false;
    if (version == ClientInterface::kV1M0 && method.interfaces != Interfaces::kV1M0AndV1M1) {
      return false;
    }
  }
  return true;
}
static_assert(offeredInOrder(ClientInterface::kV1M0, kV1M0MethodCount));
static_assert(offeredInOrder(ClientInterface::kV1M1, kV1M1MethodCount));
static_assert(catalog::kMethods[kFirstClientMethod + kV1M0MethodCount]->interfaces ==
              Interfaces::kV1M1Only);

// QueryInterface, AddRef, Release, InterfaceSupportsErrorInfo.
extern const HostEntry kSupportErrorInfoFunctionTable[kSupportErrorInfoSlotCount];

}  // namespace qor
