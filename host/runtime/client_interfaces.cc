/*
 * Hands out interface objects for component references and tracks them until clients let go. Each
 * reference has one manager record, which owns one component reference and the objects made for
 * the interfaces asked for. offer creates the record and its first object, queryInterface finds or
 * adds objects, and linkReleased frees an object whose count fell to 0 and, with the last one, the
 * record and its component reference. mutex_ guards the maps, and the run token is never waited
 * for while it is held. WrappedObject is a separate, small IUnknown implementation.
 */
#include "host/runtime/client_interfaces.h"

#include <atomic>
#include <cstring>

#include "1_host/call_block.h"
#include "1_host/class_ids.h"
#include "1_host/class_object.h"
#include "host/kernel/run_token.h"

namespace qor::host {

// One block: the object a client's pointer points at, and its link.
struct ClientInterfaces::ObjectBlock {
  // Must stay the first member: offer casts a pointer to this object back to the whole block.
  InterfaceObject object;
  InterfaceLink link;
  const InterfaceTableEntry* entry;
};

namespace {

Guid asGuid(const GUID& guid) {
  Guid result;
  static_assert(sizeof result == sizeof guid);
  std::memcpy(&result, &guid, sizeof result);
  return result;
}

// The link's count, read as the interlocked operations that change it see it.
LONG countOf(InterfaceLink* link) {
  // Exchanging 0 for 0 leaves the count as it was and returns its current value.
  return InterlockedCompareExchange(reinterpret_cast<LONG volatile*>(&link->refcnt), 0, 0);
}

bool isLiveReference(const ComponentReference* reference) {
  // The tests run from left to right, so each pointer is read only after the one before it has
  // held.
  return reference != nullptr && std::memcmp(reference->eye, "CREF", 4) == 0 &&
         reference->pClassObject != nullptr && reference->pClassObject->interfaceTable != nullptr;
}

// The entry of the table that serves `iid`; null when none does.
const InterfaceTableEntry* entryFor(const InterfaceTableEntry* table, const Guid& iid) {
  Guid wanted = iid;
  // Both base interfaces are served by the V1M1 entry, so a client asking for IUnknown through any
  // object of a manager gets the same pointer while that object is counted, as COM identity
  // requires.
  if (sameGuid(iid, asGuid(IID_IUnknown)) || sameGuid(iid, asGuid(IID_IDispatch))) {
    wanted = IYO_V1M1_IID;
  }
  for (const InterfaceTableEntry* entry = table; entry->iid != nullptr; ++entry) {
    // The first match decides: an entry without a function table counts as not served, and the
    // search goes no further. A null iid ends the table.
    if (sameGuid(*entry->iid, wanted)) return entry->functionTable != nullptr ? entry : nullptr;
  }
  return nullptr;
}

// The identity a client's thread runs the count entries under when it does
// not hold the run token: its own, apart from the workers' and the tests'.
uint32_t clientThreadId() {
  static std::atomic<uint32_t> next{kFirstClientThreadId};
  // Runs once per thread: the first thread to call gets kFirstClientThreadId, the second that
  // number plus 1, and each keeps its own for later calls.
  thread_local const uint32_t mine = next.fetch_add(1);
  return mine;
}

}  // namespace

ClientInterfaces::ClientInterfaces(Kernel& host, DualRuntime* runtime)
    : host_(host), owner_(host.makeOwner("dual runtime")), runtime_(runtime) {}

ClientInterfaces::~ClientInterfaces() {
  // Goes through byLink_ because it also holds objects that are no longer current for their entry.
  // No lock is taken, so no other call may still be running.
  for (auto& [link, block] : byLink_) freeObject(block);
  for (auto& [record, manager] : managers_) poolReleaseCleared(owner_.pool().pool(), manager.record);
}

// Calls the class's AddRef or Release entry, chosen by index, through a call block. The new count
// is received but not used; the entry's status is the result.
int32_t ClientInterfaces::countReference(CallContext* ctx, ComponentReference* reference,
                                         int entry) {
  // offer already holds the token when it gets here, while linkReleased does not, so it is taken
  // only when needed.
  RunToken::HoldUnlessHeld hold(host_.runToken(), clientThreadId());
  int32_t newCount = 0;
  CallArgument argument{};
  argument.argumentKind = kArgumentIntOut;
  argument.value.pointer = &newCount;
  CallBlock block{};
  block.entry = reinterpret_cast<CallBlockEntry>(reference->pClassObject->callBlockEntries[entry]);
  block.target = reference;
  block.context = ctx;
  block.argumentCount = 1;
  block.arguments = &argument;
  block.entry(&block);
  return block.result;
}

ClientInterfaces::ObjectBlock* ClientInterfaces::newObject(Manager& manager,
                                                           const InterfaceTableEntry* entry) {
  auto* block = static_cast<ObjectBlock*>(owner_.pool().allocate(sizeof(ObjectBlock), kPoolCleared));
  if (block == nullptr) return nullptr;
  block->entry = entry;
  block->object.functionTable = entry->functionTable;
  block->object.pIfaceLink = &block->link;
  block->object.iid = *entry->iid;
  block->object.cachedTypeInfo = nullptr;
  std::memcpy(block->link.eye, "DIFL", 4);
  // This first count belongs to the pointer about to be handed out.
  block->link.refcnt = 1;
  block->link.pCompMgr = manager.record;
  block->link.type = sameGuid(*entry->iid, kSupportErrorInfoIid) ? voiDualIfaceTypeSEI
                                                                 : voiDualIfaceTypeCustom;
  // All three records are needed: current finds the object to share for an entry, live tells when
  // the manager's last object goes, and byLink_ finds the block from a released link.
  manager.current[entry] = block;
  manager.live.insert(block);
  byLink_[&block->link] = block;
  return block;
}

// Leaves the maps alone; a caller that goes on using them has to take the block out first.
void ClientInterfaces::freeObject(ObjectBlock* block) {
  // The module keeps the type information its GetTypeInfo loaded for the
  // object's life; the reference is the object's, given back with it.
  void* typeInfo = InterlockedExchangePointer(&block->object.cachedTypeInfo, nullptr);
  if (typeInfo != nullptr) static_cast<ITypeInfo*>(typeInfo)->Release();
  poolReleaseCleared(owner_.pool().pool(), block);
}

// Expects mutex_ to be held. An interface that is not served gives status 0 with a null *out,
// which keeps it apart from a failed allocation.
int32_t ClientInterfaces::objectFor(Manager& manager, const Guid& iid, void** out) {
  *out = nullptr;
  const InterfaceTableEntry* entry =
      entryFor(manager.record->u.compRef->pClassObject->interfaceTable, iid);
  if (entry == nullptr) return 0;
  auto current = manager.current.find(entry);
  if (current != manager.current.end()) {
    ObjectBlock* block = current->second;
    // A count of 0 stays 0: the client that released it is on its way to linkReleased.
    auto* count = reinterpret_cast<LONG volatile*>(&block->link.refcnt);
    LONG seen = countOf(&block->link);
    while (seen != 0) {
      // Raises the count only if it is still the value seen. If seen is 2 and another thread makes
      // it 3 first, the exchange fails, before is 3, and the next round tries 3 to 4. A plain
      // increment could turn 0 into 1 and hand out an object about to be freed.
      LONG before = InterlockedCompareExchange(count, seen + 1, seen);
      if (before == seen) {
        *out = &block->object;
        return 0;
      }
      seen = before;
    }
    // The dying object only stops being current; it stays in live and byLink_ until its own
    // linkReleased.
    manager.current.erase(current);
  }
  ObjectBlock* block = newObject(manager, entry);
  if (block == nullptr) return raw(kResultNoStorage);
  *out = &block->object;
  return 0;
}

int32_t ClientInterfaces::offer(CallContext* ctx, ComponentReference* reference, void** out) {
  if (!isLiveReference(reference)) {
    host_.recordServiceMisuse("offer of an interface for something that is not a live DataSet");
    return kInterfaceMisuse;
  }
  // Taken before mutex_, because countReference below needs it. Waiting for the token with mutex_
  // held could deadlock with a thread that holds the token and wants mutex_.
  RunToken::HoldUnlessHeld running(host_.runToken(), clientThreadId());
  std::lock_guard<std::mutex> hold(mutex_);
  auto existing = byReference_.find(reference);
  if (existing != byReference_.end()) {
    // A known reference gets no further AddRef: the one its manager holds covers all its objects.
    return objectFor(managers_.at(existing->second), IYO_V1M1_IID, out);
  }
  auto* record =
      static_cast<ComponentManager*>(owner_.pool().allocate(sizeof(ComponentManager), kPoolCleared));
  if (record == nullptr) return raw(kResultNoStorage);
  record->objHdr.type = voiDualObjTypeComp;
  std::memcpy(record->eye, "DCMG", 4);
  record->u.compRef = reference;
  record->pRuntime = runtime_;
  Manager& manager = managers_[record];
  manager.record = record;
  void* object = nullptr;
  int32_t status = objectFor(manager, IYO_V1M1_IID, &object);
  if (status == 0 && object == nullptr) {
    host_.recordServiceMisuse("offer of an interface for a class without a V1M1 function table");
    status = kInterfaceMisuse;
  }
  // The AddRef is the last step that can fail, so undoing a failure never needs a matching
  // Release.
  if (status == 0) status = countReference(ctx, reference, kCallBlockAddRefEntry);
  if (status != 0) {
    if (object != nullptr) {
      auto* block = reinterpret_cast<ObjectBlock*>(object);
      // Erasing the manager drops its current and live sets, but the entry in byLink_ has to be
      // removed here, or it would point at a freed block.
      byLink_.erase(&block->link);
      freeObject(block);
    }
    managers_.erase(record);
    poolReleaseCleared(owner_.pool().pool(), record);
    return status;
  }
  byReference_[reference] = record;
  *out = object;
  return 0;
}

int32_t ClientInterfaces::queryInterface(ComponentManager* manager, const Guid* iid, void** out,
                                         int32_t* found) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto known = managers_.find(manager);
  if (known == managers_.end() || found == nullptr) {
    host_.recordServiceMisuse("queryInterface with an unknown manager or a none found flag");
    return kInterfaceMisuse;
  }
  // The id and the variable are the client's, passed on as it gave them.
  if (iid == nullptr || out == nullptr) return kClientNoneReference;
  void* object = nullptr;
  // An interface that is not served is no failure here: the status is 0, *out becomes null and
  // *found 0.
  int32_t status = objectFor(known->second, *iid, &object);
  if (status != 0) return status;
  *out = object;
  *found = object != nullptr ? 1 : 0;
  return 0;
}

int32_t ClientInterfaces::linkReleased(CallContext* ctx, InterfaceLink* link) {
  ComponentReference* lastOf = nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto known = byLink_.find(link);
    // The link is looked up by address before its count is read, so an unknown pointer is never
    // dereferenced.
    if (known == byLink_.end() || countOf(link) != 0) {
      host_.recordServiceMisuse("linkReleased of a link that is unknown or still counted");
      return kInterfaceMisuse;
    }
    ObjectBlock* block = known->second;
    byLink_.erase(known);
    // The manager is fetched while the link still exists, since the link lies inside the block
    // freed below.
    Manager& manager = managers_.at(link->pCompMgr);
    auto current = manager.current.find(block->entry);
    // objectFor may already have put a newer object in this place, and that one must stay.
    if (current != manager.current.end() && current->second == block) manager.current.erase(current);
    manager.live.erase(block);
    freeObject(block);
    if (manager.live.empty()) {
      // Record and reference are copied out first, because erasing from managers_ ends the life of
      // manager.
      ComponentManager* record = manager.record;
      lastOf = record->u.compRef;
      byReference_.erase(lastOf);
      managers_.erase(record);
      poolReleaseCleared(owner_.pool().pool(), record);
    }
  }
  // Outside the lock: the Release may destroy the reference through the host.
  if (lastOf != nullptr) return countReference(ctx, lastOf, kCallBlockReleaseEntry);
  return 0;
}

int64_t ClientInterfaces::liveObjects() const {
  std::lock_guard<std::mutex> hold(mutex_);
  // Includes objects whose count is already 0 but whose linkReleased has not run yet.
  return static_cast<int64_t>(byLink_.size());
}

int64_t ClientInterfaces::liveManagers() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<int64_t>(managers_.size());
}

ComponentManager* ClientInterfaces::managerOf(const ComponentReference* reference) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto found = byReference_.find(reference);
  return found != byReference_.end() ? found->second : nullptr;
}

// WrappedObject ----------------------------------------------------------------

std::atomic<int64_t> WrappedObject::live_{0};

// The pointer is only stored; neither the constructor nor the destructor changes its count.
WrappedObject::WrappedObject(void* objectInterface) : objectInterface_(objectInterface) {
  ++live_;
}

WrappedObject::~WrappedObject() { --live_; }

HRESULT STDMETHODCALLTYPE WrappedObject::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (riid != IID_IUnknown) {
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  *ppvObject = static_cast<IUnknown*>(this);
  return S_OK;
}

ULONG STDMETHODCALLTYPE WrappedObject::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG STDMETHODCALLTYPE WrappedObject::Release() {
  LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  // Returns the local copy, since the members are gone once the object has deleted itself.
  return static_cast<ULONG>(left);
}

}  // namespace qor::host
