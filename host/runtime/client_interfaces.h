#pragma once
// The host's interface objects for the clients of live DataSets: per DataSet
// a component manager ("DCMG") and, per interface id a client holds, one
// interface object with its link ("DIFL"), built from the class object's
// interfaceTable. Also the small COM object wrapObject hands a client for
// an object interface.
//
// The host's choices:
// - Storage: managers and interface objects (each with its link in the same
//   block) are cleared blocks of the runtime's own pool, so failure sweeps
//   reach them; a refused block answers 0x80000803 and leaves nothing made.
// - Which object an id gets: every id of the interface table that has a
//   function table its own object (V1M0 and V1M1: link type 1;
//   ISupportErrorInfo: link type 4); IUnknown and IDispatch the V1M1 object.
//   Any other id is not found: status 0, found 0, *out none. A client's none
//   id or none variable is answered with E_POINTER as the status (which
//   finishCall hands the client) and nothing else.
// - One object per id per manager, made at the first request with link count
//   1; a later request adds 1 to the count with an interlocked
//   compare-exchange, which never raises a count that has reached 0: such an
//   object is on its way out (linkReleased comes next), and a request
//   meanwhile makes a new object for the id.
// - A manager holds one count on its component reference from the moment it
//   is made until its last interface object is freed. It takes and gives it
//   through the class object's call-block AddRef and Release entries (the
//   host's generic way to count a reference), with the context of the call
//   that makes the first interface and that of linkReleased; the Release
//   that reaches 0 has the reference destroyed (destroyComponentReference).
// - linkReleased frees the object of a link whose count is 0, and with the
//   last object of a manager the manager and its count on the reference.
//   Freeing an object gives back the type information the module's
//   GetTypeInfo cached in it (the module keeps that reference for the
//   object's life and never gives it back itself).
// - The count entries are module code: they run holding the host's run
//   token. linkReleased runs on the client's thread, which usually does not
//   hold it; it is then taken for the Release (under an identity of the
//   client thread's own) and given up after, with the thread-identity cell
//   as it was. offer holds the token, taken the same way, throughout, so
//   that the token is always taken before the tables' mutex.
// - One manager per component reference while it lives: offering an
//   interface for a reference that has one asks that manager for V1M1.
// A mutex guards the tables: queryInterface and linkReleased are called on
// client threads, with or without the run token.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "1_host/call_context.h"
#include "1_host/component.h"
#include "1_host/dual_runtime.h"
#include "1_host/interface_object.h"
#include "1_host/interface_table_entry.h"
#include "platform/automation.h"
#include "host/kernel/kernel.h"

namespace qor::host {

// Positions of the count entries in the class object's call-block entries.
constexpr int kCallBlockAddRefEntry = 0;
constexpr int kCallBlockReleaseEntry = 1;

// A client thread that runs a count entry without holding the run token
// takes it under an identity of its own, handed out from here on (far above
// the dispatchers' workers).
constexpr uint32_t kFirstClientThreadId = 0x40000000;

// The component reference given to offer is not a live DataSet's reference
// (no "CREF", no class object or no interface table), or a link given to
// linkReleased is not one of this store's live links or still counted.
constexpr int32_t kInterfaceMisuse = static_cast<int32_t>(0x8001F960);
// queryInterface for a client that passed a none interface id or a none
// variable for the interface: E_POINTER.
constexpr int32_t kClientNoneReference = static_cast<int32_t>(0x80004003);

class ClientInterfaces {
 public:
  // Interface objects for `runtime`'s clients, from a pool of `host`.
  ClientInterfaces(Kernel& host, DualRuntime* runtime);
  // Frees the storage of what is left; counts on references are not given back.
  ~ClientInterfaces();
  ClientInterfaces(const ClientInterfaces&) = delete;
  ClientInterfaces& operator=(const ClientInterfaces&) = delete;

  // The V1M1 interface of the DataSet behind `reference` for a new client,
  // making its component manager (and taking the manager's count on the
  // reference with ctx) when it has none.
  int32_t offer(CallContext* ctx, ComponentReference* reference, void** out);
  // The runtime's queryInterface: see the choices above.
  int32_t queryInterface(ComponentManager* manager, const Guid* iid, void** out, int32_t* found);
  // The runtime's linkReleased: frees the link's object, and the manager
  // after its last object (giving back its count on the reference with ctx).
  int32_t linkReleased(CallContext* ctx, InterfaceLink* link);

  // Interface objects and managers alive now.
  int64_t liveObjects() const;
  int64_t liveManagers() const;
  // The manager of the reference; null when it has none.
  ComponentManager* managerOf(const ComponentReference* reference) const;
  // The pool the store's blocks come from.
  CountedPool& pool() { return owner_.pool(); }

 private:
  struct ObjectBlock;
  struct Manager {
    ComponentManager* record;
    // By interface table entry, the object requests get now.
    std::map<const InterfaceTableEntry*, ObjectBlock*> current;
    std::set<ObjectBlock*> live;
  };

  // With mutex_ held: the object for `iid` on the manager, AddRef'd or new;
  // status 0 with *out none when the id has no object.
  int32_t objectFor(Manager& manager, const Guid& iid, void** out);
  ObjectBlock* newObject(Manager& manager, const InterfaceTableEntry* entry);
  void freeObject(ObjectBlock* block);
  // Runs a call-block count entry of the reference's class, holding the run
  // token (taken for the call when the calling thread does not hold it); its
  // result.
  int32_t countReference(CallContext* ctx, ComponentReference* reference, int entry);

  Kernel& host_;
  HostOwner& owner_;
  DualRuntime* runtime_;
  mutable std::mutex mutex_;
  std::map<const ComponentManager*, Manager> managers_;
  std::map<const ComponentReference*, ComponentManager*> byReference_;
  std::map<const InterfaceLink*, ObjectBlock*> byLink_;
};

// What wrapObject hands a client for an object interface: an IUnknown with
// its own interlocked count, freed at its last Release. It answers only
// IUnknown; the object interface is kept as given (the runtime takes the
// reference over; the host's object interfaces are not counted).
class WrappedObject final : public IUnknown {
 public:
  explicit WrappedObject(void* objectInterface);
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  void* objectInterface() const { return objectInterface_; }
  // Wrapped objects alive now, over the process.
  static int64_t live() { return live_.load(); }

 private:
  ~WrappedObject();
  void* objectInterface_;
  LONG references_ = 1;
  static std::atomic<int64_t> live_;
};

}  // namespace qor::host
