#pragma once
// The host's dual-interface runtime: the DualRuntime record the client
// interface functions call, with a work dispatcher, the client conversions,
// the interface objects of live DataSets, the hooks around each call and
// finishCall.
//
// The host's choices:
// - Every byte of the record the module does not name holds 0xA5, so a
//   module that reads host bytes sees nonsense rather than zeros.
// - dispatcherTag is unique per runtime; the hooks, which get only the work
//   item, find their runtime by it.
// - initContext makes a HostContext that lives in the caller's CallContext,
//   with the runtime's context owner (the host's call owner unless set).
//   The call is over, and the context ends (its error text and the blocks
//   allocateBlock gave it are freed, and it leaves the context registry),
//   when finishCall has made the HRESULT, or on the Release path when
//   linkReleased has done its work. Given a context the runtime did not
//   make, both end its call (HostContext::endCall) and leave it alive.
//   initContext on a CallContext that is still in use by a live context is
//   a misuse: an open context of this runtime is ended first (recorded);
//   anyone else's is left alone and kHostServiceMisuse is answered.
// - finishCall's table of HRESULTs and error information: finish_call.h.
// - The hooks record every call. beforeCall (present unless switched off)
//   stores the token set with setBeforeCallToken (0 by default) and fills the
//   scratch block with kScratchMark, so afterCall can tell that it got the
//   same scratch back.
// - wrapObject hands the client a WrappedObject (client_interfaces.h);
//   queryInterface and linkReleased are ClientInterfaces'. Each can be made
//   to answer a chosen status instead.
//
// Client threads. Any number of client threads call the runtime at once,
// none of them holding the host's run token (a real client knows nothing of
// it), while the dispatcher's workers run methods holding it. What a client
// thread reaches without the token, and why each is safe:
// - initContext, finishCall, and the end of a context: the contexts this
//   runtime made and the host's registry of contexts are each guarded by a
//   mutex. A context itself is used by one thread at a time: its client
//   thread before and after the call, the worker in between, handed over
//   through the dispatcher's queue.
// - The call services the interface layer uses on its context
//   (allocateBlock, freeText, releaseValue) and everything the conversions
//   take and give back (textFromClient, textToClient, arrayFromClient,
//   arrayToClient, releaseInternalArray, emptyClientArray, dateToClient):
//   storage from the host's pools, each of which takes a lock of its own
//   (CountedPool), and client strings and arrays from the automation
//   library, which is thread-safe.
// - enterCall, leaveCall, beforeCall, afterCall, and kernel slots 176 and
//   167: the registry of runtimes, this runtime's records and the
//   dispatcher's queue are guarded by mutexes.
// - queryInterface, linkReleased and wrapObject: the interface objects'
//   tables are guarded by ClientInterfaces' mutex; the count entries a
//   last Release runs are module code and take the run token first.
// - The host's records of calls and of misuse: guarded by their mutexes.
// The runtime's own tables are guarded by a mutex; client threads and the
// dispatcher's workers may call it at once.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "1_host/call_context.h"
#include "1_host/dual_runtime.h"
#include "1_host/host_work_item.h"
#include "host/runtime/client_interfaces.h"
#include "host/contexts/host_context.h"
#include "host/kernel/kernel.h"
#include "host/dispatcher/work_dispatcher.h"

namespace qor::host {

// The byte beforeCall fills the scratch block with.
constexpr uint8_t kScratchMark = 0x5C;
// The byte of the record's host words.
constexpr uint8_t kRuntimeHostByte = 0xA5;

class DualRuntimeHost {
 public:
  // A runtime for the host's clients with a dispatcher of `workers` threads.
  explicit DualRuntimeHost(Kernel& host, int workers = 2);
  // Ends the contexts initContext made that are still open; frees what is
  // left of the interface objects.
  ~DualRuntimeHost();
  DualRuntimeHost(const DualRuntimeHost&) = delete;
  DualRuntimeHost& operator=(const DualRuntimeHost&) = delete;

  // What a component manager's pRuntime points at.
  DualRuntime* record() { return &record_.runtime; }
  ClientInterfaces& interfaces() { return *interfaces_; }

  // The V1M1 interface of the DataSet behind `reference` for a new client
  // (ClientInterfaces::offer); ctx pays the manager's count on the reference.
  int32_t offerInterface(CallContext* ctx, ComponentReference* reference, void** out);

  // The owner of the contexts initContext makes from now on.
  void setContextOwner(HostOwner& owner);
  // Contexts initContext made whose call has not ended.
  int64_t openContexts() const;
  // initContext calls so far.
  int64_t contextsMade() const;

  // beforeCall: none in the record when absent.
  void setBeforeCallPresent(bool present);
  void setBeforeCallToken(int32_t token);

  enum class Hook { kBeforeCall, kEnterCall, kLeaveCall, kAfterCall };
  struct HookCall {
    Hook hook;
    HostWorkItem* item;
    HostWorkItem itemThen;  // the item's words at the call
    CallScratch* scratch;   // before and after only
    int32_t token;          // the token stored (before) or given (after)
    bool scratchAsExpected; // before: all zero; after: still all kScratchMark
  };
  std::vector<HookCall> hookCalls() const;

  struct FinishedCall {
    int32_t status;
    HRESULT result;
    std::string errorText;  // the context's at the time
  };
  // finishCall calls on contexts this runtime made, in order.
  std::vector<FinishedCall> finishedCalls() const;
  // Links given to linkReleased, in order.
  std::vector<InterfaceLink*> releasedLinks() const;
  // Interface ids given to queryInterface, in order.
  std::vector<Guid> queriedInterfaces() const;
  // Object interfaces given to wrapObject, in order.
  std::vector<void*> wrappedObjects() const;
  // Forgets the hook calls, finished calls, released links, queried ids and
  // wrapped objects recorded so far, so that a runtime serving many calls
  // keeps its records bounded.
  void forgetRecords();

  // A non-zero status makes the service answer it and do nothing else.
  void setQueryInterfaceResult(int32_t status) { queryInterfaceResult_ = status; }
  void setWrapObjectResult(int32_t status) { wrapObjectResult_ = status; }

  // The dispatcher the record names.
  WorkDispatcher dispatcher;

 private:
  // The record and, after it, the way back to its runtime.
  struct Record {
    DualRuntime runtime;
    DualRuntimeHost* owner;
  };

  static DualRuntimeHost& of(DualRuntime* runtime);
  // The live runtime with this dispatcher tag; null when none.
  static DualRuntimeHost* withTag(uint32_t tag);
  // The live runtime that made ctx with initContext; null when none did.
  static DualRuntimeHost* makerOf(const CallContext* ctx);

  // The record's members.
  static void enterCall(HostWorkItem* item);
  static void leaveCall(HostWorkItem* item);
  static int32_t queryInterface(DualRuntime* runtime, ComponentManager* manager, const Guid* iid,
                                void** out, int32_t* found);
  static int32_t wrapObject(DualRuntime* runtime, CallContext* ctx, void* objectInterface,
                            void** clientInterface);
  static int32_t linkReleased(CallContext* ctx, InterfaceLink* link);
  static void beforeCall(HostWorkItem* item, CallScratch* scratch, int32_t* token);
  static void afterCall(HostWorkItem* item, CallScratch* scratch, int32_t token);
  static HRESULT finishCall(CallContext* ctx, int32_t status);
  static int32_t initContext(ContextFactory* factory, CallContext* ctx);

  // Adds `entry` to one of the record lists while the host records calls.
  template <typename Entry>
  void keep(std::vector<Entry>& list, Entry entry) {
    if (!host_.recordingCalls()) return;
    std::lock_guard<std::mutex> hold(mutex_);
    list.push_back(std::move(entry));
  }
  void recordHook(Hook hook, HostWorkItem* item, CallScratch* scratch, int32_t token,
                  bool scratchAsExpected);
  // Ends the call of ctx: a context made here is destroyed, any other has endCall.
  void endContext(CallContext* ctx);

  Kernel& host_;
  mutable std::mutex mutex_;
  Record record_;
  std::unique_ptr<ClientInterfaces> interfaces_;
  HostOwner* contextOwner_;
  std::map<const CallContext*, std::unique_ptr<HostContext>> contexts_;
  int64_t contextsMade_ = 0;
  int32_t beforeToken_ = 0;
  int32_t queryInterfaceResult_ = 0;
  int32_t wrapObjectResult_ = 0;
  std::vector<HookCall> hookCalls_;
  std::vector<FinishedCall> finished_;
  std::vector<InterfaceLink*> releasedLinks_;
  std::vector<Guid> queried_;
  std::vector<void*> wrapped_;
};

}  // namespace qor::host
