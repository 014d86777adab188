// The interface method tables: interface AddRef and Release, then one
// untraced gate per method the interface offers (V1M0: 2 to 25, V1M1: 2 to 28).
#include "4_binding/class_tables.h"
#include "4_binding/gates.h"
#include "4_binding/interface_counting.h"
#include "4_binding/method_catalog.h"

namespace qor {

namespace {

// AddRef and Release take entries 0 and 1, so method m sits at entry m.
template <int kInterface, int kLastMethod, typename... Methods>
void writeInterfaceGates(HostEntry* table, MethodList<Methods...>) {
  table[0] = tableEntry(&interfaceAddRef);
  table[1] = tableEntry(&interfaceRelease);
  (
      [&] {
        if constexpr (Methods::kNumber <= kLastMethod) {
          table[Methods::kNumber] =
              tableEntry(&Gates<Methods>::template interfaceGate<kInterface>);
        }
      }(),
      ...);
}

}  // namespace

void writeInterfaceMethodTables(HostEntry (&v1m0)[kV1M0TableSize],
                                HostEntry (&v1m1)[kV1M1TableSize]) {
  writeInterfaceGates<gate::kV1M0, kV1M0LastMethod>(v1m0, ClientMethods{});
  writeInterfaceGates<gate::kV1M1, kV1M1LastMethod>(v1m1, ClientMethods{});
}

}  // namespace qor
