#pragma once
// A DataSet made the way the host makes one: the program's module (see
// module_source.h) bound through mcn_main, the class data block from its
// class entry, a class object, and a component with its component reference
// from DataSetClassNew. Tests and the demo call its methods through the gate
// table, the interface gates or the call-block entries; tests of the linked
// module may also call the DataSet's methods directly with component().
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "1_host/call_block.h"
#include "1_host/class_data.h"
#include "1_host/component.h"
#include "1_host/custom_handle.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/open_request.h"
#include "4_binding/method_catalog.h"
#include "harness/entry_types.h"
#include "harness/module_source.h"
#include "host/modules/bound_module.h"
#include "host/runtime/container_object.h"
#include "host/modules/host_class.h"
#include "host/contexts/host_context.h"
#include "host/kernel/kernel.h"

namespace qor::harness {

// The byte the harness fills the host's words of its CustomHandle with.
constexpr uint8_t kHostGarbage = 0xA5;

// What a creator passes to init.
struct OpenSpec {
  std::optional<std::string> library = "WORK";
  std::optional<std::string> member;
  std::optional<std::string> options;
  std::optional<std::string> secondaryName;
  int32_t openMode = kModeRead;
  bool readOnly = false;
  bool updateNeedsLock = false;
  bool trimCharacterValues = false;
  std::optional<std::vector<std::optional<std::string>>> qualifiers;
  bool withContainer = true;
};

class DataSetHarness {
 public:
  // Binds the program's module and makes one DataSet whose component comes from the
  // owner's pool; aborts when any step fails.
  explicit DataSetHarness(host::HostOwner& owner);
  // Closes the DataSet if still open, gives back the harness's count on the
  // reference, ends the class object and the class data, unloads a loaded module.
  ~DataSetHarness();
  DataSetHarness(const DataSetHarness&) = delete;
  DataSetHarness& operator=(const DataSetHarness&) = delete;

  // The reference's component; null once the DataSet is closed (or once the
  // harness has given back its count on the reference).
  Component* component() { return holdsReference_ ? reference_->component : nullptr; }
  DataSetState* state() { return component() ? component()->state : nullptr; }
  host::ContainerObject& container() { return container_; }
  // The DataSet's component reference (alive while the harness holds its count).
  ComponentReference* reference() { return reference_; }
  // The request init was given (its table field is init's output).
  const DataSetOpenRequest& lastRequest() const { return request_; }

  // Calls init through its gate with a request built from `opening`.
  int32_t open(host::HostContext& ctx, const OpenSpec& opening);
  // Closes through Close's gate (unless the component is gone already) and
  // gives back the harness's count on the reference; a second call does
  // nothing. Close's result (a refusal keeps the DataSet open).
  int32_t close(host::HostContext& ctx);
  bool closed() { return component() == nullptr; }
  // The other ways to delete: iyoV1m1ClassDelete (which gives back the
  // caller's count itself) and the delete through the component.
  int32_t deleteThroughClass(host::HostContext& ctx);
  int32_t deleteThroughComponent(host::HostContext& ctx);
  // Gives back the harness's count on the reference (once).
  void releaseReference(host::HostContext& ctx);

  const host::BoundModule& module() const { return module_; }
  ClassData* classData() const { return class_.classData(); }
  ClassObject* classObject() const { return class_.classObject(); }
  // The handle an interface gate is called with: count 1, the host's words
  // filled with kHostGarbage.
  CustomHandle* handle() { return &handle_; }

  // The entries of method M.
  template <typename M>
  GateOf<M> gate() const {
    return reinterpret_cast<GateOf<M>>(classData()->gateTable[M::kNumber]);
  }
  // interfaceNumber 0: V1M0, 1: V1M1.
  template <typename M>
  InterfaceGateOf<M> interfaceGate(int interfaceNumber) const {
    const HostEntry* table = interfaceNumber == 0 ? classData()->v1m0MethodTable
                                                  : classData()->v1m1MethodTable;
    return reinterpret_cast<InterfaceGateOf<M>>(table[M::kNumber]);
  }
  CallBlockEntry callBlockEntry(int tableEntry) const {
    return reinterpret_cast<CallBlockEntry>(classData()->callBlockTable[tableEntry]);
  }

  // Calls method M through its component-reference gate on this DataSet.
  template <typename M, typename... Args>
  int32_t callGate(host::HostContext& ctx, Args&&... args) {
    host::CallBracket bracket(host::Kernel::current().callBrackets());
    return gate<M>()(reference_, ctx.get(), std::forward<Args>(args)...);
  }
  // Calls method M through an interface gate on this DataSet.
  template <typename M, typename... Args>
  int32_t callInterfaceGate(host::HostContext& ctx, int interfaceNumber, Args&&... args) {
    host::CallBracket bracket(host::Kernel::current().callBrackets());
    return interfaceGate<M>(interfaceNumber)(&handle_, ctx.get(), std::forward<Args>(args)...);
  }
  // Runs method M's call-block entry on this DataSet with the arguments'
  // values, as the host's dispatcher would for a client of `interfaceNumber`.
  template <typename M>
  int32_t callBlock(host::HostContext& ctx, int interfaceNumber,
                    std::vector<CallArgument> arguments) {
    return runCallBlock(ctx, M::kNumber + kCallBlockMethodOffset, interfaceNumber,
                        M::kInterfaceMember, arguments);
  }
  // Runs call-block table entry `tableEntry` with a block for this DataSet's reference.
  int32_t runCallBlock(host::HostContext& ctx, int tableEntry, int interfaceNumber,
                       int memberNumber, std::vector<CallArgument>& arguments);

 private:
  host::HostOwner& owner_;
  host::BoundModule module_;
  host::HostClass class_;
  ComponentReference* reference_ = nullptr;
  bool holdsReference_ = false;
  CustomHandle handle_{};
  host::ContainerObject container_;
  DataSetOpenRequest request_{};
};

// A call-block argument of the given kind carrying a pointer or a number.
CallArgument pointerArgument(ArgumentKind kind, const void* value);
CallArgument intArgument(int32_t value);
CallArgument shortArgument(int16_t value);

}  // namespace qor::harness
