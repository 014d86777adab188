/*
 * Fills the record of function pointers that the client interface functions call, and routes each
 * call back to the DualRuntimeHost it belongs to. A call brings only a work item, a context, a
 * link or the record, so the owner is found by dispatcher tag, by context, or through the pointer
 * stored behind the record. A context lives from initContext until finishCall or linkReleased
 * passes it to endContext. One mutex guards the registry shared by the runtimes and another guards
 * each runtime's own tables; where both are held, the registry's is taken first.
 */
#include "host/runtime/dual_runtime.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "host/runtime/client_conversions.h"
#include "host/runtime/finish_call.h"

namespace qor::host {

namespace {

// Live runtimes by dispatcher tag, and the contexts each has open.
struct RuntimeRegistry {
  std::mutex mutex;
  std::map<uint32_t, DualRuntimeHost*> byTag;
  std::map<const CallContext*, DualRuntimeHost*> byContext;
  // Raised before it is used, so the first runtime gets 0x44520001.
  uint32_t lastTag = 0x44520000;
};

RuntimeRegistry& registry() {
  static RuntimeRegistry runtimes;
  return runtimes;
}

bool allBytes(const CallScratch* scratch, uint8_t value) {
  for (uint8_t byte : scratch->bytes) {
    if (byte != value) return false;
  }
  return true;
}

}  // namespace

DualRuntimeHost::DualRuntimeHost(Kernel& host, int workers)
    : dispatcher(host, workers), host_(host), contextOwner_(&host.callOwner()) {
  // The fill covers the whole record, so it has to precede the assignments below. The owner
  // pointer lies behind the filled bytes.
  std::memset(static_cast<void*>(&record_.runtime), kRuntimeHostByte, sizeof record_.runtime);
  record_.owner = this;
  DualRuntime& runtime = record_.runtime;
  {
    RuntimeRegistry& runtimes = registry();
    std::lock_guard<std::mutex> hold(runtimes.mutex);
    runtime.dispatcherTag = ++runtimes.lastTag;
    runtimes.byTag[runtime.dispatcherTag] = this;
  }
  runtime.dispatcher = dispatcher.record();
  runtime.enterCall = &DualRuntimeHost::enterCall;
  runtime.leaveCall = &DualRuntimeHost::leaveCall;
  runtime.queryInterface = &DualRuntimeHost::queryInterface;
  runtime.wrapObject = &DualRuntimeHost::wrapObject;
  runtime.linkReleased = &DualRuntimeHost::linkReleased;
  runtime.beforeCall = &DualRuntimeHost::beforeCall;
  runtime.afterCall = &DualRuntimeHost::afterCall;
  runtime.finishCall = &DualRuntimeHost::finishCall;
  // The constructor's parameter named host does not get in the way here: a name before :: is
  // looked up among namespaces and types only.
  runtime.textToClient = &host::textToClient;
  runtime.textFromClient = &host::textFromClient;
  runtime.arrayFromClient = &host::arrayFromClient;
  runtime.arrayToClient = &host::arrayToClient;
  runtime.releaseInternalArray = &host::releaseInternalArray;
  runtime.emptyClientArray = &host::emptyClientArray;
  runtime.dateToClient = &host::dateToClient;
  // Static because the record keeps a pointer to it; one table serves all runtimes, as initContext
  // finds its runtime from the factory's address.
  static const ContextFactoryOperations kFactoryOperations{&DualRuntimeHost::initContext};
  runtime.contextFactory.operations = &kFactoryOperations;
  interfaces_ = std::make_unique<ClientInterfaces>(host, &runtime);
}

// With the tag gone, withTag answers null for it and a hook that still carries it does nothing.
// The contexts leave the registry before they are destroyed, so makerOf cannot name this runtime
// for them.
DualRuntimeHost::~DualRuntimeHost() {
  RuntimeRegistry& runtimes = registry();
  std::lock_guard<std::mutex> hold(runtimes.mutex);
  runtimes.byTag.erase(record_.runtime.dispatcherTag);
  for (auto& [ctx, context] : contexts_) runtimes.byContext.erase(ctx);
  contexts_.clear();
}

DualRuntimeHost& DualRuntimeHost::of(DualRuntime* runtime) {
  // A standard-layout struct has the address of its first member, which is what lets the cast go
  // from the record to the Record around it. It holds only for a record embedded this way, not for
  // a copy of the DualRuntime alone.
  static_assert(std::is_standard_layout_v<Record>);
  return *reinterpret_cast<Record*>(runtime)->owner;
}

DualRuntimeHost* DualRuntimeHost::withTag(uint32_t tag) {
  RuntimeRegistry& runtimes = registry();
  std::lock_guard<std::mutex> hold(runtimes.mutex);
  auto found = runtimes.byTag.find(tag);
  return found != runtimes.byTag.end() ? found->second : nullptr;
}

DualRuntimeHost* DualRuntimeHost::makerOf(const CallContext* ctx) {
  RuntimeRegistry& runtimes = registry();
  std::lock_guard<std::mutex> hold(runtimes.mutex);
  auto found = runtimes.byContext.find(ctx);
  return found != runtimes.byContext.end() ? found->second : nullptr;
}

int32_t DualRuntimeHost::offerInterface(CallContext* ctx, ComponentReference* reference,
                                        void** out) {
  return interfaces_->offer(ctx, reference, out);
}

void DualRuntimeHost::setContextOwner(HostOwner& owner) {
  std::lock_guard<std::mutex> hold(mutex_);
  contextOwner_ = &owner;
}

int64_t DualRuntimeHost::openContexts() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<int64_t>(contexts_.size());
}

int64_t DualRuntimeHost::contextsMade() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return contextsMade_;
}

void DualRuntimeHost::setBeforeCallPresent(bool present) {
  record_.runtime.beforeCall = present ? &DualRuntimeHost::beforeCall : nullptr;
}

void DualRuntimeHost::setBeforeCallToken(int32_t token) {
  std::lock_guard<std::mutex> hold(mutex_);
  beforeToken_ = token;
}

std::vector<DualRuntimeHost::HookCall> DualRuntimeHost::hookCalls() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return hookCalls_;
}

std::vector<DualRuntimeHost::FinishedCall> DualRuntimeHost::finishedCalls() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return finished_;
}

std::vector<InterfaceLink*> DualRuntimeHost::releasedLinks() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return releasedLinks_;
}

std::vector<Guid> DualRuntimeHost::queriedInterfaces() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return queried_;
}

std::vector<void*> DualRuntimeHost::wrappedObjects() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return wrapped_;
}

// contextsMade_ is a running total and keeps its value.
void DualRuntimeHost::forgetRecords() {
  std::lock_guard<std::mutex> hold(mutex_);
  hookCalls_.clear();
  finished_.clear();
  releasedLinks_.clear();
  queried_.clear();
  wrapped_.clear();
}

void DualRuntimeHost::recordHook(Hook hook, HostWorkItem* item, CallScratch* scratch,
                                 int32_t token, bool scratchAsExpected) {
  keep(hookCalls_, HookCall{hook, item, *item, scratch, token, scratchAsExpected});
}

// Hooks ------------------------------------------------------------------------

void DualRuntimeHost::enterCall(HostWorkItem* item) {
  if (DualRuntimeHost* runtime = withTag(item->dispatcherTag)) {
    runtime->recordHook(Hook::kEnterCall, item, nullptr, 0, true);
  }
}

void DualRuntimeHost::leaveCall(HostWorkItem* item) {
  if (DualRuntimeHost* runtime = withTag(item->dispatcherTag)) {
    runtime->recordHook(Hook::kLeaveCall, item, nullptr, 0, true);
  }
}

void DualRuntimeHost::beforeCall(HostWorkItem* item, CallScratch* scratch, int32_t* token) {
  DualRuntimeHost* runtime = withTag(item->dispatcherTag);
  // Without a live runtime for the tag, both the scratch block and *token stay as the caller left
  // them.
  if (runtime == nullptr) return;
  // Has to be checked before the fill below wipes out what the caller passed.
  bool cleared = allBytes(scratch, 0);
  int32_t given = 0;
  {
    // The lock is confined to this block because recordHook takes the same mutex through keep, and
    // a std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> hold(runtime->mutex_);
    given = runtime->beforeToken_;
  }
  std::memset(scratch->bytes, kScratchMark, sizeof scratch->bytes);
  *token = given;
  runtime->recordHook(Hook::kBeforeCall, item, scratch, given, cleared);
}

void DualRuntimeHost::afterCall(HostWorkItem* item, CallScratch* scratch, int32_t token) {
  if (DualRuntimeHost* runtime = withTag(item->dispatcherTag)) {
    // A single byte that differs from 0x5C makes the recorded check false.
    runtime->recordHook(Hook::kAfterCall, item, scratch, token, allBytes(scratch, kScratchMark));
  }
}

// Interfaces ---------------------------------------------------------------------

int32_t DualRuntimeHost::queryInterface(DualRuntime* runtime, ComponentManager* manager,
                                        const Guid* iid, void** out, int32_t* found) {
  DualRuntimeHost& host = of(runtime);
  // A null id is recorded as Guid{}, so the call still gets its place in the list.
  host.keep(host.queried_, iid != nullptr ? *iid : Guid{});
  // A chosen status returns with *out and *found untouched.
  if (host.queryInterfaceResult_ != 0) return host.queryInterfaceResult_;
  return host.interfaces_->queryInterface(manager, iid, out, found);
}

int32_t DualRuntimeHost::wrapObject(DualRuntime* runtime, CallContext*, void* objectInterface,
                                    void** clientInterface) {
  // The cast to IUnknown* is made before the pointer is stored as void*, so the client receives
  // the address of the interface it will call. The new object's starting count of 1 becomes the
  // client's reference.
  DualRuntimeHost& host = of(runtime);
  host.keep(host.wrapped_, objectInterface);
  if (host.wrapObjectResult_ != 0) return host.wrapObjectResult_;
  *clientInterface = static_cast<IUnknown*>(new WrappedObject(objectInterface));
  return 0;
}

int32_t DualRuntimeHost::linkReleased(CallContext* ctx, InterfaceLink* link) {
  if (link == nullptr || link->pCompMgr == nullptr) {
    // No way to the runtime through the link: the context's maker ends it.
    if (DualRuntimeHost* maker = makerOf(ctx)) {
      maker->host_.recordServiceMisuse("linkReleased of a link without a component manager");
      maker->endContext(ctx);
    }
    return kInterfaceMisuse;
  }
  // The runtime is looked up first, because the release below can free both the link and its
  // manager. The recorded link is therefore an address to compare, not one to read through later.
  DualRuntimeHost& host = of(link->pCompMgr->pRuntime);
  host.keep(host.releasedLinks_, link);
  int32_t status = host.interfaces_->linkReleased(ctx, link);
  // The context ends only now, since giving back the manager's count uses it; it ends whatever the
  // status was.
  host.endContext(ctx);
  return status;
}

// Contexts -----------------------------------------------------------------------

int32_t DualRuntimeHost::initContext(ContextFactory* factory, CallContext* ctx) {
  // The factory is a member of the record, so stepping back by its offset gives the record's
  // address.
  auto* runtime = reinterpret_cast<DualRuntime*>(reinterpret_cast<char*>(factory) -
                                                 offsetof(DualRuntime, contextFactory));
  DualRuntimeHost& host = of(runtime);
  // The maker can be another runtime, so the old context is ended through it and leaves the
  // maker's own table; a new one is then made as usual.
  if (DualRuntimeHost* maker = makerOf(ctx)) {
    host.host_.recordServiceMisuse("initContext on a context whose call has not ended");
    maker->endContext(ctx);
  } else if (findHostContext(ctx) != nullptr) {
    host.host_.recordServiceMisuse("initContext on a context owned by someone else");
    return kHostServiceMisuse;
  }
  HostOwner* owner = nullptr;
  {
    // Released before the registry's mutex is taken below; holding it on would reverse the lock
    // order and could deadlock with endContext.
    std::lock_guard<std::mutex> hold(host.mutex_);
    owner = host.contextOwner_;
  }
  auto context = std::make_unique<HostContext>(host.host_, ctx, owner);
  RuntimeRegistry& runtimes = registry();
  // Both locks are held so that the two maps gain the context in one step.
  std::lock_guard<std::mutex> holdRegistry(runtimes.mutex);
  std::lock_guard<std::mutex> hold(host.mutex_);
  host.contexts_[ctx] = std::move(context);
  ++host.contextsMade_;
  runtimes.byContext[ctx] = &host;
  return 0;
}

void DualRuntimeHost::endContext(CallContext* ctx) {
  std::unique_ptr<HostContext> ended;
  {
    RuntimeRegistry& runtimes = registry();
    std::lock_guard<std::mutex> holdRegistry(runtimes.mutex);
    std::lock_guard<std::mutex> hold(mutex_);
    // Both maps lose the context under the same locks, so makerOf never names a runtime whose
    // contexts_ no longer has it. A second call for the same ctx finds nothing here and goes on to
    // the lookup below.
    auto found = contexts_.find(ctx);
    if (found != contexts_.end()) {
      ended = std::move(found->second);
      contexts_.erase(found);
      runtimes.byContext.erase(ctx);
    }
  }
  if (ended) return;  // its destructor ends the call, outside the locks
  if (HostContext* other = findHostContext(ctx)) other->endCall();
}

HRESULT DualRuntimeHost::finishCall(CallContext* ctx, int32_t status) {
  // The result is made while the context is still open, because ending it frees the error text.
  HRESULT result = reportStatus(ctx, status);
  DualRuntimeHost* maker = makerOf(ctx);
  if (maker == nullptr) {
    if (HostContext* other = findHostContext(ctx)) other->endCall();
    return result;
  }
  // The text is copied into a string of the record's own, as endContext below frees the original;
  // a null text is kept as an empty string.
  maker->keep(maker->finished_,
              FinishedCall{status, result,
                           ctx->errorText != nullptr ? std::string(ctx->errorText) : std::string()});
  maker->endContext(ctx);
  return result;
}

}  // namespace qor::host
