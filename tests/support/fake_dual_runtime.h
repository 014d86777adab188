#pragma once
// A recording double of the host's dual-interface runtime for tests of the
// client interface functions: a DualRuntime record whose every member writes
// one line to an ordered log and answers what the test planned, kernel slots
// 176 and 167 that run the call block on the calling thread, and the host
// records of an interface chain that lead to it.
//
// What it makes and how it is counted:
// - initContext fills the module's CallContext with a HostContext
//   (the host's call owner) whose call and object service tables are copies
//   that log allocateBlock, freeText and releaseValue outside the method run.
//   finishCall and linkReleased end that context.
// - Descriptor blocks are named in the order allocateBlock gives them (names
//   set with nameDescriptors, else d0, d1, ...); each must come back once
//   with releaseValue (tag 10) before the call ends.
// - Texts from textFromClient and internal arrays from arrayFromClient come
//   from the context's services (so the host's pools count them); the double
//   counts the live ones. Internal arrays are empty arrays of the
//   descriptor's shape unless the test provides one for a client array.
// - emptyClientArray makes a real client array (SafeArrayCreate), so a
//   missing SafeArrayDestroy shows in qorPlatformLiveBlocks.
// - arrayToClient sets the internal record's client-array field to an empty
//   client array of its own (SafeArrayCreate), numbered in the order made,
//   which the client destroys;
//   textToClient makes a real BSTR (the test frees it); dateToClient and
//   wrapObject store what they are given.
// One double is live at a time: its static members find it through a global.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "1_host/call_block.h"
#include "1_host/call_context.h"
#include "1_host/component.h"
#include "1_host/dual_runtime.h"
#include "1_host/host_work_item.h"
#include "1_host/interface_object.h"
#include "platform/automation.h"
#include "host/contexts/host_context.h"
#include "host/host.h"
#include "tests/support/result_words.h"

namespace qor::test {

// What finishCall answers for a non-zero status unless told otherwise.
constexpr HRESULT kFakeFinishFailure = static_cast<HRESULT>(0x8004F0F0);

class FakeDualRuntime {
 public:
  // Installs kernel slots 176 and 167 in `host` (restored on destruction).
  explicit FakeDualRuntime(host::Host& host);
  // Restores the kernel slots; ends the contexts still open (openContexts()
  // shows them to a test before).
  ~FakeDualRuntime();
  FakeDualRuntime(const FakeDualRuntime&) = delete;
  FakeDualRuntime& operator=(const FakeDualRuntime&) = delete;

  DualRuntime* record() { return &runtime_; }
  HostDispatcher* dispatcher() { return &dispatcher_; }

  // The ordered log of every member and kernel slot called.
  const std::vector<std::string>& log() const { return log_; }
  void clearLog() { log_.clear(); }
  // Log lines whose text starts with `prefix`.
  std::vector<std::string> logStartingWith(const std::string& prefix) const;
  // Wrong uses seen (a tag other than 10, a block released twice, ...).
  const std::vector<std::string>& misuse() const { return misuse_; }

  // The nth call (1-based, counted from now) of member `member` answers
  // `status` and does nothing else. Members: the record's status members,
  // "allocateBlock" and "submitWork".
  void failCall(const std::string& member, int nth, int32_t status);

  // Names of the descriptor blocks in allocation order, per call.
  void nameDescriptors(std::vector<std::string> names) { descriptorNames_ = std::move(names); }

  // beforeCall: none in the record when absent; the token it stores.
  void setBeforeCallPresent(bool present);
  void setBeforeCallToken(int32_t token) { beforeToken_ = token; }

  // queryInterface's answer: status, and with status 0 the found flag.
  void setQueryInterfaceAnswer(int32_t status, int32_t found) {
    queryStatus_ = status;
    queryFound_ = found;
  }
  // finishCall: S_OK for status 0, this for any other.
  void setFinishFailure(HRESULT result) { finishFailure_ = result; }

  // Kernel slot 176: by default runs the block's entry on the calling
  // thread. A runner replaces that; giveUp sets the failure word instead
  // (and writes a result word nobody may read). A planned failure of
  // "submitWork" answers its status and gives the item up the same way, as
  // a host that refuses an item does.
  using BlockRunner = std::function<void(CallBlock* block)>;
  void setBlockRunner(BlockRunner runner) { runner_ = std::move(runner); }
  void setGiveUp(bool giveUp) { giveUp_ = giveUp; }
  // Slot 176 answers `answer` (a host whose slot returns nothing leaves
  // whatever its result register holds) and only queues the item; slot 167
  // runs it, as a host whose worker runs it later.
  void setRunAtAwait(int32_t answer) {
    runAtAwait_ = true;
    submitAnswer_ = answer;
  }
  // The result word written into a block the host gave up on.
  static constexpr int32_t kUnreadResult = 0x7EADBEEF;

  // The internal array arrayFromClient makes for `clientArray`, named `name`
  // in the log; made through the call's HostContext.
  using ArrayMaker = std::function<ContextArray*(host::HostContext& ctx)>;
  void provideArray(SAFEARRAY* clientArray, std::string name, ArrayMaker make);
  // A client array arrayToClient made, in order (its number from 1; 0 for
  // any other).
  static bool isClientArrayMarker(const void* clientArray);
  static int clientArrayMarkerNumber(const void* clientArray);

  // What kernel slot 176 was given, copied at the call.
  struct Submission {
    HostDispatcher* dispatcher;
    HostWorkItem* item;
    HostWorkItem itemThen;
    CallBlock blockThen;
    std::vector<CallArgument> argumentsThen;
    int32_t frameWordThen;
  };
  const std::vector<Submission>& submissions() const { return submissions_; }
  // Cells kernel slot 167 was given.
  const std::vector<void*>& awaitedCells() const { return awaited_; }

  struct Finish {
    CallContext* ctx;
    int32_t status;
    bool hasErrorKind;
    int32_t errorCode;
    std::string errorText;
  };
  const std::vector<Finish>& finishes() const { return finishes_; }

  struct HookCall {
    std::string hook;  // "beforeCall", "enterCall", "leaveCall", "afterCall"
    HostWorkItem* item;
    CallScratch* scratch;
    int32_t token;
  };
  const std::vector<HookCall>& hookCalls() const { return hookCalls_; }

  struct Query {
    DualRuntime* runtime;
    ComponentManager* manager;
    const Guid* iid;
    void** out;
  };
  const std::vector<Query>& queries() const { return queries_; }
  // Links linkReleased was given, with whether the context was a live one.
  const std::vector<InterfaceLink*>& releasedLinks() const { return releasedLinks_; }
  // Object interfaces wrapObject was given.
  const std::vector<void*>& wrappedObjects() const { return wrapped_; }
  // Client date variables dateToClient wrote, with the value.
  const std::vector<double>& dates() const { return dates_; }

  // Contexts initContext made, and those not yet ended.
  int64_t contextsMade() const { return contextsMade_; }
  int64_t openContexts() const { return static_cast<int64_t>(contexts_.size()); }
  // Made and not yet released: texts of textFromClient, internal arrays of
  // arrayFromClient, descriptor blocks.
  int64_t liveTexts() const { return static_cast<int64_t>(texts_.size()); }
  int64_t liveInputArrays() const { return static_cast<int64_t>(inputArrays_.size()); }
  int64_t liveDescriptors() const { return static_cast<int64_t>(descriptors_.size()); }
  // Blocks the context's allocateBlock gave outside the method run, per
  // finished call, counted when finishCall came.
  const std::vector<int64_t>& callBlocksAtFinish() const { return callBlocksAtFinish_; }
  // Client arrays emptyClientArray made.
  int64_t substitutesMade() const { return substitutesMade_; }

 private:
  static FakeDualRuntime& current();

  // Logs `line` and answers a planned failure of `member`, or 0.
  int32_t enter(const std::string& member, const std::string& line);
  std::string describe(const ArrayDescriptorBlock* descriptor) const;
  std::string describeTag(int32_t tag, const ArrayDescriptorBlock* descriptor);
  void endContext(CallContext* ctx);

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
  static int32_t textToClient(CallContext* ctx, const char* text, BSTR* out);
  static int32_t textFromClient(CallContext* ctx, BSTR text, char** out);
  static int32_t arrayFromClient(CallContext* ctx, SAFEARRAY* clientArray, int32_t tag,
                                 ArrayDescriptorBlock* descriptor, int32_t zero,
                                 ContextArray** out);
  static int32_t arrayToClient(CallContext* ctx, int32_t tag, ArrayDescriptorBlock* descriptor,
                               ContextArray* array);
  static int32_t releaseInternalArray(CallContext* ctx, int32_t tag,
                                      ArrayDescriptorBlock* descriptor, ContextArray* array);
  static int32_t emptyClientArray(CallContext* ctx, int32_t tag, ArrayDescriptorBlock* descriptor,
                                  SAFEARRAY** out);
  static int32_t dateToClient(CallContext* ctx, double value, DATE* out);
  static int32_t initContext(ContextFactory* factory, CallContext* ctx);

  // The context's services that are logged.
  static int32_t allocateBlock(CallContext* ctx, int32_t size, int32_t count, void** out);
  static int32_t freeText(CallContext* ctx, char* text);
  static int32_t releaseValue(CallContext* ctx, int32_t tag, void* value);

  // Kernel slots.
  static int32_t submitWork(uint32_t vector, uint32_t slot, HostDispatcher* dispatcher,
                            HostWorkItem* item);
  static int32_t awaitWork(uint32_t vector, uint32_t slot, void* completionCell, int32_t zero);

  host::Host& host_;
  DualRuntime runtime_{};
  HostDispatcher dispatcher_{};
  int32_t completionCell_ = 0;
  ContextFactoryOperations factoryOperations_{};
  HostEntry savedSubmit_;
  HostEntry savedAwait_;
  std::vector<HostEntry> callServices_;
  std::vector<HostEntry> objectServices_;

  std::vector<std::string> log_;
  std::vector<std::string> misuse_;
  std::map<std::string, std::map<int, int32_t>> failures_;  // member -> nth -> status
  std::map<std::string, int> callCounts_;
  std::vector<std::string> descriptorNames_;
  int32_t beforeToken_ = 0;
  int32_t queryStatus_ = 0;
  int32_t queryFound_ = 1;
  HRESULT finishFailure_ = kFakeFinishFailure;
  BlockRunner runner_;
  bool giveUp_ = false;
  bool runAtAwait_ = false;
  int32_t submitAnswer_ = 0;
  HostWorkItem* queued_ = nullptr;  // the item slot 167 runs
  bool inBlock_ = false;
  // Runs the item's block as the host's worker would.
  void runItem(HostWorkItem* item);

  struct ProvidedArray {
    std::string name;
    ArrayMaker make;
  };
  std::map<const SAFEARRAY*, ProvidedArray> provided_;
  std::set<const SAFEARRAY*> substitutes_;

  std::vector<Submission> submissions_;
  std::vector<void*> awaited_;
  std::vector<Finish> finishes_;
  std::vector<HookCall> hookCalls_;
  std::vector<Query> queries_;
  std::vector<InterfaceLink*> releasedLinks_;
  std::vector<void*> wrapped_;
  std::vector<double> dates_;

  std::map<const CallContext*, std::unique_ptr<host::HostContext>> contexts_;
  std::map<const CallContext*, int> descriptorsMade_;  // per open context
  int64_t contextsMade_ = 0;
  std::set<const char*> texts_;
  std::set<const ContextArray*> inputArrays_;
  std::map<const void*, std::string> descriptors_;  // live block -> name
  std::map<const void*, std::string> descriptorNamesByBlock_;  // every block of the call
  std::vector<int64_t> callBlocksAtFinish_;
  int64_t substitutesMade_ = 0;
};

// The host records of one client interface pointer: interface object, link
// ("DIFL") and component manager ("DCMG"), sound unless a test spoils them.
struct ClientChain {
  // An interface object for `iid` served by `functionTable`, on a link of
  // `linkType` with count 1, for the component behind `reference`.
  ClientChain(const void* functionTable, const Guid& iid, int32_t linkType,
              ComponentReference* reference, DualRuntime* runtime);
  ClientChain(const ClientChain&) = delete;
  ClientChain& operator=(const ClientChain&) = delete;

  InterfaceObject object{};
  InterfaceLink link{};
  ComponentManager manager{};
};

// Interface type codes of the link.
constexpr int32_t kLinkTypeCustom = 1;
constexpr int32_t kLinkTypeSupportErrorInfo = 4;

}  // namespace qor::test
