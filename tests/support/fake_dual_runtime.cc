/*
 * Plays the host's side of a client interface call in a test and records what it is asked to do.
 * The constructor fills the runtime record with static functions and takes over two kernel slots;
 * those functions have no instance, so they reach the double through liveFake. Members that can be
 * made to fail pass through enter, which logs, counts and picks a planned status before anything
 * else is done. A call's state opens in initContext and closes in endContext, reached from
 * finishCall or linkReleased. Wrong use is collected as text and does not stop the call, so a test
 * has to look at misuse().
 */
#include "tests/support/fake_dual_runtime.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "host/contexts/context_services.h"

namespace qor::test {

namespace {

FakeDualRuntime* liveFake = nullptr;

constexpr uint32_t kFakeDispatcherTag = 0x7A61;
// beforeCall fills the scratch block with this byte and afterCall looks for it, which shows
// whether the same contents were carried from one hook to the other.
constexpr uint8_t kScratchMark = 0x5C;

// The client arrays arrayToClient made, with their numbers: real arrays, so
// that a client (or the module, after a failed call) can destroy them.
std::map<const void*, int> clientArrayNumbers;
// The last number given to a client array. It is raised before use, so numbers start at 1 and 0
// stays free to mean "not one of ours".
int markersMade = 0;

// Statuses from -1 upwards are written in decimal and lower ones as eight hex digits, so 5 gives
// "5", -1 gives "-1" and -2 gives "0xFFFFFFFE". Log lines of finishCall depend on this form.
std::string statusText(int32_t status) {
  if (status >= -1) return std::to_string(status);
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

// Makes log text from a client string. A null string gives an empty result, and a character from
// 0x100 up becomes '?', so the result has one char for each UTF-16 unit.
std::string narrow(BSTR text) {
  std::string narrowed;
  if (text == nullptr) return narrowed;
  for (UINT i = 0; i < SysStringLen(text); ++i) {
    narrowed += text[i] < 0x100 ? static_cast<char>(text[i]) : '?';
  }
  return narrowed;
}

// Must accept the same element kinds as internalElement, since the two describe one descriptor
// from the client's and the module's side. Kinds 2 and 3 share the byte type in both.
VARTYPE clientElementType(int32_t elementKind) {
  switch (elementKind) {
    case 2:
    case 3: return VT_UI1;
    case 4: return VT_I2;
    case 5: return VT_I4;
    case 7: return VT_R8;
    case 8: return VT_BSTR;
    default: return VT_EMPTY;
  }
}

// Leaves *kind unset when it answers false, so the caller has to test the answer before reading
// it.
bool internalElement(int32_t elementKind, ElementKind* kind) {
  switch (elementKind) {
    case 2:
    case 3: *kind = ElementKind::kByte; return true;
    case 4: *kind = ElementKind::kShort; return true;
    case 5: *kind = ElementKind::kInt; return true;
    case 7: *kind = ElementKind::kDouble; return true;
    case 8: *kind = ElementKind::kText; return true;
    default: return false;
  }
}

// Reads the host's own table, not the double's copy. The copy holds the logging functions
// themselves, so forwarding through it would call them again without end.
template <typename Entry>
Entry originalCallService(uint32_t entry) {
  return reinterpret_cast<Entry>(host::callServiceTable()[entry]);
}

}  // namespace

FakeDualRuntime::FakeDualRuntime(host::Host& host) : host_(host) {
  // A second double would take over the global and save the first one's kernel slots as if they
  // were the host's, so the test program stops here.
  if (liveFake != nullptr) {
    std::fprintf(stderr, "FakeDualRuntime: only one may be live\n");
    std::abort();
  }
  liveFake = this;
  markersMade = 0;
  // Forgets the numbers of an earlier double but destroys no array, because those belong to the
  // client.
  clientArrayNumbers.clear();
  dispatcher_.completionCell = &completionCell_;
  runtime_.dispatcherTag = kFakeDispatcherTag;
  runtime_.dispatcher = &dispatcher_;
  runtime_.enterCall = &enterCall;
  runtime_.leaveCall = &leaveCall;
  runtime_.queryInterface = &queryInterface;
  runtime_.wrapObject = &wrapObject;
  runtime_.linkReleased = &linkReleased;
  runtime_.beforeCall = &beforeCall;
  runtime_.afterCall = &afterCall;
  runtime_.finishCall = &finishCall;
  runtime_.textToClient = &textToClient;
  runtime_.textFromClient = &textFromClient;
  runtime_.arrayFromClient = &arrayFromClient;
  runtime_.arrayToClient = &arrayToClient;
  runtime_.releaseInternalArray = &releaseInternalArray;
  runtime_.emptyClientArray = &emptyClientArray;
  runtime_.dateToClient = &dateToClient;
  factoryOperations_.initContext = &initContext;
  runtime_.contextFactory.operations = &factoryOperations_;

  const HostEntry* calls = host::callServiceTable();
  // The + 1 keeps the entry at kGetObjectInterface inside the copy. Replacing entries in the copy
  // leaves the host's shared table unchanged for contexts the double did not make.
  callServices_.assign(calls, calls + kGetObjectInterface + 1);
  callServices_[kAllocateBlock] = reinterpret_cast<HostEntry>(&allocateBlock);
  callServices_[kFreeText] = reinterpret_cast<HostEntry>(&freeText);
  const HostEntry* objects = host::objectServiceTable();
  objectServices_.assign(objects, objects + kDestroyInterfaceLink + 1);
  objectServices_[kReleaseValue] = reinterpret_cast<HostEntry>(&releaseValue);

  // The old entries have to be read before setSlot overwrites them; the destructor puts these
  // saved values back.
  savedSubmit_ = host_.slot(kKernelVector, kKernelSubmitWork);
  savedAwait_ = host_.slot(kKernelVector, kKernelAwaitWork);
  host_.setSlot(kKernelVector, kKernelSubmitWork, reinterpret_cast<HostEntry>(&submitWork));
  host_.setSlot(kKernelVector, kKernelAwaitWork, reinterpret_cast<HostEntry>(&awaitWork));
}

FakeDualRuntime::~FakeDualRuntime() {
  host_.setSlot(kKernelVector, kKernelSubmitWork, savedSubmit_);
  host_.setSlot(kKernelVector, kKernelAwaitWork, savedAwait_);
  // Contexts are destroyed while liveFake is still set, so a logged service reached during their
  // teardown would still find the double. This path does not go through endContext and records no
  // misuse for blocks left over.
  contexts_.clear();
  liveFake = nullptr;
}

FakeDualRuntime& FakeDualRuntime::current() {
  if (liveFake == nullptr) {
    std::fprintf(stderr, "FakeDualRuntime: a member was called with no live double\n");
    std::abort();
  }
  return *liveFake;
}

std::vector<std::string> FakeDualRuntime::logStartingWith(const std::string& prefix) const {
  std::vector<std::string> lines;
  for (const std::string& line : log_) {
    // With start position 0, rfind can match at the beginning of the line and nowhere else. An
    // empty prefix therefore selects the whole log.
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

void FakeDualRuntime::failCall(const std::string& member, int nth, int32_t status) {
  // Turns "nth from now" into an absolute call number. After two calls of a member, nth 1 is
  // stored under 3, the count enter reaches on the next call. A second plan for the same call
  // replaces the first.
  failures_[member][callCounts_[member] + nth] = status;
}

void FakeDualRuntime::setBeforeCallPresent(bool present) {
  runtime_.beforeCall = present ? &beforeCall : nullptr;
}

// Arrays are keyed by address, so providing one again for the same client array replaces the
// earlier maker. The maker runs anew on each successful arrayFromClient for that array.
void FakeDualRuntime::provideArray(SAFEARRAY* clientArray, std::string name, ArrayMaker make) {
  provided_[clientArray] = ProvidedArray{std::move(name), std::move(make)};
}

bool FakeDualRuntime::isClientArrayMarker(const void* clientArray) {
  return clientArrayNumbers.count(clientArray) != 0;
}

// The pointer is looked up and not followed, so a test may still ask about an array that has been
// destroyed.
int FakeDualRuntime::clientArrayMarkerNumber(const void* clientArray) {
  auto found = clientArrayNumbers.find(clientArray);
  return found != clientArrayNumbers.end() ? found->second : 0;
}

// The line is logged before the plan is consulted, so a call that fails on purpose still shows in
// the log. A due plan is erased as it is used and fires once; a planned status of 0 looks the same
// as no plan.
int32_t FakeDualRuntime::enter(const std::string& member, const std::string& line) {
  log_.push_back(line);
  int count = ++callCounts_[member];
  auto plan = failures_.find(member);
  if (plan == failures_.end()) return 0;
  auto due = plan->second.find(count);
  if (due == plan->second.end()) return 0;
  int32_t status = due->second;
  plan->second.erase(due);
  return status;
}

// Gives the block's name, dimension count and element kind: a block d0 with 2 dimensions of kind 7
// reads "d0 2x7". The name comes from the map that keeps released blocks, so a late use can still
// be named.
std::string FakeDualRuntime::describe(const ArrayDescriptorBlock* descriptor) const {
  if (descriptor == nullptr) return "none";
  auto named = descriptorNamesByBlock_.find(descriptor);
  std::string name = named != descriptorNamesByBlock_.end() ? named->second : "?";
  return name + " " + std::to_string(descriptor->dimensionCount) + "x" +
         std::to_string(descriptor->elementKind);
}

// A wrong tag is noted as misuse but changes neither the text nor the status the member answers.
std::string FakeDualRuntime::describeTag(int32_t tag, const ArrayDescriptorBlock* descriptor) {
  if (tag != kArrayDescriptorTag) misuse_.push_back("descriptor tag " + std::to_string(tag));
  return describe(descriptor);
}

// Closes the books of one call. A context missing from contexts_ means the call was ended twice or
// never opened here, and nothing else is touched then.
void FakeDualRuntime::endContext(CallContext* ctx) {
  auto open = contexts_.find(ctx);
  if (open == contexts_.end()) {
    misuse_.push_back("a call ended on a context the double did not make or already ended");
    return;
  }
  // The live blocks are not kept per context, so all of them are charged to the call that ends
  // now. Clearing them afterwards keeps one leak from being reported again by the next call.
  for (const auto& [block, name] : descriptors_) {
    misuse_.push_back("descriptor block " + name + " not released before the call ended");
  }
  descriptors_.clear();
  descriptorsMade_.erase(ctx);
  // Forgotten with the call, so a later client array at the same address is not logged as "empty".
  substitutes_.clear();
  contexts_.erase(open);
}

// The record's members ------------------------------------------------------

void FakeDualRuntime::enterCall(HostWorkItem* item) {
  FakeDualRuntime& fake = current();
  fake.log_.push_back("enterCall");
  fake.hookCalls_.push_back({"enterCall", item, nullptr, 0});
}

void FakeDualRuntime::leaveCall(HostWorkItem* item) {
  FakeDualRuntime& fake = current();
  fake.log_.push_back("leaveCall");
  fake.hookCalls_.push_back({"leaveCall", item, nullptr, 0});
}

// A planned failure comes before the answer set with setQueryInterfaceAnswer. On any non-zero
// status *found is left alone, and *out is recorded but not written in either case.
int32_t FakeDualRuntime::queryInterface(DualRuntime* runtime, ComponentManager* manager,
                                        const Guid* iid, void** out, int32_t* found) {
  FakeDualRuntime& fake = current();
  fake.queries_.push_back({runtime, manager, iid, out});
  int32_t status = fake.enter("queryInterface", "queryInterface");
  if (status == 0) status = fake.queryStatus_;
  if (status != 0) return status;
  *found = fake.queryFound_;
  return 0;
}

int32_t FakeDualRuntime::wrapObject(DualRuntime* runtime, CallContext* ctx,
                                    void* objectInterface, void** clientInterface) {
  FakeDualRuntime& fake = current();
  if (runtime != &fake.runtime_) fake.misuse_.push_back("wrapObject given another runtime");
  if (fake.contexts_.count(ctx) == 0) fake.misuse_.push_back("wrapObject given a foreign context");
  // Recorded before the planned failure is looked up, so wrappedObjects() also lists objects whose
  // wrapping failed. On success the client gets the same pointer back, with no reference taken
  // here.
  fake.wrapped_.push_back(objectInterface);
  int32_t status = fake.enter("wrapObject", "wrapObject");
  if (status != 0) return status;
  *clientInterface = objectInterface;
  return 0;
}

int32_t FakeDualRuntime::linkReleased(CallContext* ctx, InterfaceLink* link) {
  FakeDualRuntime& fake = current();
  fake.releasedLinks_.push_back(link);
  fake.log_.push_back("linkReleased");
  // This ends the call's context, so a finishCall on the same context afterwards is recorded as
  // misuse.
  fake.endContext(ctx);
  return 0;
}

void FakeDualRuntime::beforeCall(HostWorkItem* item, CallScratch* scratch, int32_t* token) {
  FakeDualRuntime& fake = current();
  fake.log_.push_back("beforeCall");
  for (uint8_t byte : scratch->bytes) {
    if (byte != 0) {
      fake.misuse_.push_back("beforeCall given a scratch block that is not cleared");
      break;
    }
  }
  if (*token != 0) fake.misuse_.push_back("beforeCall given a token that is not 0");
  // Overwrites the zeroes just checked. The module has to hand the block on unchanged, or
  // afterCall will not find the mark in each byte.
  std::memset(scratch->bytes, kScratchMark, sizeof scratch->bytes);
  *token = fake.beforeToken_;
  fake.hookCalls_.push_back({"beforeCall", item, scratch, fake.beforeToken_});
}

void FakeDualRuntime::afterCall(HostWorkItem* item, CallScratch* scratch, int32_t token) {
  FakeDualRuntime& fake = current();
  fake.log_.push_back("afterCall(" + std::to_string(token) + ")");
  for (uint8_t byte : scratch->bytes) {
    if (byte != kScratchMark) {
      fake.misuse_.push_back("afterCall given a scratch block beforeCall did not fill");
      break;
    }
  }
  fake.hookCalls_.push_back({"afterCall", item, scratch, token});
}

HRESULT FakeDualRuntime::finishCall(CallContext* ctx, int32_t status) {
  FakeDualRuntime& fake = current();
  fake.log_.push_back("finishCall(" + statusText(status) + ")");
  // The error code and text are copied while the context is still open, because endContext below
  // destroys the HostContext behind it.
  Finish finish{ctx, status, ctx->errorKind != nullptr,
                ctx->errorKind != nullptr ? ctx->errorKind->code : 0,
                ctx->errorText != nullptr ? std::string(ctx->errorText) : std::string()};
  fake.finishes_.push_back(finish);
  auto open = fake.contexts_.find(ctx);
  // Has to be read before endContext erases the entry. A context the double does not know gives
  // -1, which keeps this list in step with finishes_.
  fake.callBlocksAtFinish_.push_back(open != fake.contexts_.end() ? open->second->callBlocks()
                                                                  : -1);
  fake.endContext(ctx);
  return status == 0 ? S_OK : fake.finishFailure_;
}

int32_t FakeDualRuntime::textToClient(CallContext*, const char* text, BSTR* out) {
  FakeDualRuntime& fake = current();
  std::string value = text != nullptr ? text : "<none>";
  int32_t status = fake.enter("textToClient", "textToClient(" + value + ")");
  if (status != 0) return status;
  std::vector<OLECHAR> wide;
  // Going through unsigned char keeps the byte's value: 0xE9 becomes 0x00E9, where a signed char
  // would be sign-extended.
  for (char c : value) wide.push_back(static_cast<OLECHAR>(static_cast<unsigned char>(c)));
  *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return 0;
}

int32_t FakeDualRuntime::textFromClient(CallContext* ctx, BSTR text, char** out) {
  FakeDualRuntime& fake = current();
  std::string value = narrow(text);
  int32_t status = fake.enter("textFromClient", "textFromClient(" + value + ")");
  if (status != 0) return status;
  char* made = nullptr;
  // The text comes from the context's own service so that the module can give it back with
  // freeText. It enters texts_ after a successful allocation, so a failed one does not count as
  // live.
  status = raw(context::allocateText(ctx, static_cast<int32_t>(value.size()), &made));
  if (status != 0) return status;
  std::memcpy(made, value.data(), value.size());
  fake.texts_.insert(made);
  *out = made;
  return 0;
}

int32_t FakeDualRuntime::arrayFromClient(CallContext* ctx, SAFEARRAY* clientArray, int32_t tag,
                                         ArrayDescriptorBlock* descriptor, int32_t zero,
                                         ContextArray** out) {
  FakeDualRuntime& fake = current();
  std::string name = "client";
  auto provided = fake.provided_.find(clientArray);
  // Decides the name in the log and nothing more: a substitute from emptyClientArray comes first,
  // then a provided array, then plain "client". A line reads, for example,
  // "arrayFromClient(client, d0 1x5)".
  if (fake.substitutes_.count(clientArray) != 0) {
    name = "empty";
  } else if (provided != fake.provided_.end()) {
    name = provided->second.name;
  }
  int32_t status = fake.enter(
      "arrayFromClient", "arrayFromClient(" + name + ", " + fake.describeTag(tag, descriptor) + ")");
  if (zero != 0) fake.misuse_.push_back("arrayFromClient given " + std::to_string(zero));
  if (status != 0) return status;
  ContextArray* made = nullptr;
  if (provided != fake.provided_.end()) {
    made = provided->second.make(host::hostContextOf(ctx));
  } else {
    ElementKind kind;
    // The null test comes first so that the descriptor is not read when there is none. A provided
    // array skips this check, as its maker decides the shape itself.
    if (descriptor == nullptr || !internalElement(descriptor->elementKind, &kind)) {
      fake.misuse_.push_back("arrayFromClient given no usable descriptor");
      return host::kHostServiceMisuse;
    }
    // Two dimensions give a 0 by 0 matrix; any other count gives an empty one-dimensional array.
    status = raw(descriptor->dimensionCount == 2 ? context::allocateMatrix(ctx, kind, 0, 0, &made)
                                                 : context::allocateArray(ctx, kind, 0, &made));
    if (status != 0) return status;
  }
  fake.inputArrays_.insert(made);
  *out = made;
  return 0;
}

int32_t FakeDualRuntime::arrayToClient(CallContext*, int32_t tag,
                                       ArrayDescriptorBlock* descriptor, ContextArray* array) {
  FakeDualRuntime& fake = current();
  int32_t status =
      fake.enter("arrayToClient", "arrayToClient(" + fake.describeTag(tag, descriptor) + ")");
  if (status != 0) return status;
  if (array != nullptr) {
    // An empty byte vector whatever the descriptor says, since tests recognise the array by its
    // number and not its contents. A null internal array succeeds and makes none.
    SAFEARRAY* made = SafeArrayCreateVector(VT_UI1, 0, 0);
    if (made == nullptr) return static_cast<int32_t>(E_OUTOFMEMORY);
    clientArrayNumbers[made] = ++markersMade;
    array->clientArray = made;
  }
  return 0;
}

int32_t FakeDualRuntime::releaseInternalArray(CallContext* ctx, int32_t tag,
                                              ArrayDescriptorBlock* descriptor,
                                              ContextArray* array) {
  FakeDualRuntime& fake = current();
  int32_t status = fake.enter("releaseInternalArray",
                              "releaseInternalArray(" + fake.describeTag(tag, descriptor) + ")");
  // A planned failure leaves the array unreleased and still counted by liveInputArrays(). A null
  // array is logged and then accepted.
  if (status != 0) return status;
  if (array == nullptr) return 0;
  fake.inputArrays_.erase(array);
  host::hostContextOf(ctx).release(array);
  return 0;
}

int32_t FakeDualRuntime::emptyClientArray(CallContext*, int32_t tag,
                                          ArrayDescriptorBlock* descriptor, SAFEARRAY** out) {
  FakeDualRuntime& fake = current();
  int32_t status = fake.enter("emptyClientArray",
                              "emptyClientArray(" + fake.describeTag(tag, descriptor) + ")");
  if (status != 0) return status;
  if (descriptor == nullptr) return host::kHostServiceMisuse;
  // Room for one or two dimensions, each with zero elements, so dimensionCount may not exceed 2.
  SAFEARRAYBOUND bounds[2] = {{0, 0}, {0, 0}};
  SAFEARRAY* made =
      SafeArrayCreate(clientElementType(descriptor->elementKind),
                      static_cast<UINT>(descriptor->dimensionCount), bounds);
  if (made == nullptr) return raw(kResultNoStorage);
  // Remembered until the call ends so that arrayFromClient can log it as "empty", while
  // substitutesMade_ keeps counting across calls. The caller owns the array.
  fake.substitutes_.insert(made);
  ++fake.substitutesMade_;
  *out = made;
  return 0;
}

int32_t FakeDualRuntime::dateToClient(CallContext*, double value, DATE* out) {
  FakeDualRuntime& fake = current();
  char text[32];
  // Seventeen significant digits are enough to tell any two doubles apart, so 1.5 is logged as
  // "1.5" but 0.1 as "0.10000000000000001".
  std::snprintf(text, sizeof text, "%.17g", value);
  int32_t status = fake.enter("dateToClient", std::string("dateToClient(") + text + ")");
  if (status != 0) return status;
  fake.dates_.push_back(value);
  *out = value;
  return 0;
}

int32_t FakeDualRuntime::initContext(ContextFactory* factory, CallContext* ctx) {
  FakeDualRuntime& fake = current();
  fake.log_.push_back("initContext");
  if (factory != &fake.runtime_.contextFactory) {
    fake.misuse_.push_back("initContext given another factory");
  }
  // The old entry has to go first, because emplace below would not replace a context already
  // stored under this address.
  if (fake.contexts_.count(ctx) != 0) {
    fake.misuse_.push_back("initContext on a context whose call never ended");
    fake.endContext(ctx);
  }
  auto made = std::make_unique<host::HostContext>(fake.host_, ctx, nullptr);
  // Set after the HostContext is built, so these tables are the ones that stand. The vectors are
  // not resized after the constructor, which keeps the pointers valid as long as the double lives.
  ctx->services = fake.callServices_.data();
  ctx->objectServices = fake.objectServices_.data();
  fake.contexts_.emplace(ctx, std::move(made));
  ++fake.contextsMade_;
  return 0;
}

// The context's logged services ---------------------------------------------

int32_t FakeDualRuntime::allocateBlock(CallContext* ctx, int32_t size, int32_t count, void** out) {
  FakeDualRuntime& fake = current();
  auto original = originalCallService<AllocateBlockEntry>(kAllocateBlock);
  // Allocations by the method under call go straight to the host: they are not logged, counted
  // towards a planned failure or taken for descriptors.
  if (fake.inBlock_) return original(ctx, size, count, out);
  std::string line = "allocateBlock(" + std::to_string(size) + ", " + std::to_string(count) + ")";
  int32_t status = fake.enter("allocateBlock", line);
  if (status == 0) status = original(ctx, size, count, out);
  if (status != 0) {
    fake.log_.back() += " failed";
    return status;
  }
  // The number is taken after a successful allocation, so a failed one uses up no name. With the
  // single name "in" set, the first block is "in" and the second "d1"; a new call starts again at
  // 0.
  int made = fake.descriptorsMade_[ctx]++;
  std::string name = made < static_cast<int>(fake.descriptorNames_.size())
                         ? fake.descriptorNames_[static_cast<size_t>(made)]
                         : "d" + std::to_string(made);
  fake.descriptors_[*out] = name;
  fake.descriptorNamesByBlock_[*out] = name;
  fake.log_.back() += " = " + name;
  return 0;
}

int32_t FakeDualRuntime::freeText(CallContext* ctx, char* text) {
  FakeDualRuntime& fake = current();
  if (!fake.inBlock_) {
    // The text is read for the log before the host's service below frees it.
    fake.log_.push_back("freeText(" + std::string(text != nullptr ? text : "<none>") + ")");
    fake.texts_.erase(text);
  }
  return originalCallService<FreeTextEntry>(kFreeText)(ctx, text);
}

int32_t FakeDualRuntime::releaseValue(CallContext* ctx, int32_t tag, void* value) {
  FakeDualRuntime& fake = current();
  if (!fake.inBlock_) {
    auto live = fake.descriptors_.find(value);
    std::string name = live != fake.descriptors_.end() ? live->second : "?";
    fake.log_.push_back("releaseValue(" + std::to_string(tag) + ", " + name + ")");
    // An unknown block is reported, but the host's own service still runs below and its answer is
    // returned.
    if (live == fake.descriptors_.end()) {
      fake.misuse_.push_back("releaseValue of a block that is not a live descriptor");
    } else {
      fake.descriptors_.erase(live);
    }
  }
  return reinterpret_cast<ReleaseValueEntry>(host::objectServiceTable()[kReleaseValue])(
      ctx, tag, value);
}

// Kernel slots ----------------------------------------------------------------

int32_t FakeDualRuntime::submitWork(uint32_t vector, uint32_t slot, HostDispatcher* dispatcher,
                                    HostWorkItem* item) {
  FakeDualRuntime& fake = current();
  // A failure answered by the host's own check returns before anything is logged, counted or
  // recorded.
  if (std::optional<int32_t> failure = fake.host_.enter(vector, slot)) return *failure;
  int32_t status = fake.enter("submitWork", "submitWork");
  // Copies the item, its block and its arguments now, because running the block changes them and
  // the caller may reuse the memory afterwards.
  Submission submission{dispatcher, item, *item, {}, {}, 0};
  if (item->callBlock != nullptr) {
    submission.blockThen = *item->callBlock;
    const CallBlock& block = *item->callBlock;
    if (block.arguments != nullptr) {
      submission.argumentsThen.assign(block.arguments, block.arguments + block.argumentCount);
    }
  }
  if (item->frameWord != nullptr) submission.frameWordThen = *item->frameWord;
  fake.submissions_.push_back(submission);
  // Comes before queueing and running, so a given-up item's entry does not run. With giveUp_ alone
  // the returned status is 0, and failureWord is then what tells the caller that the result must
  // not be read.
  if (status != 0 || fake.giveUp_) {
    item->failureWord = 1;
    item->callBlock->result = kUnreadResult;
    return status;
  }
  if (fake.runAtAwait_) {
    // One item can wait at a time; it stays here until awaitWork takes it.
    fake.queued_ = item;
    return fake.submitAnswer_;
  }
  fake.runItem(item);
  return 0;
}

void FakeDualRuntime::runItem(HostWorkItem* item) {
  // Silences the logged services while the method runs, so the log shows the module's own calls
  // and not those of the method.
  inBlock_ = true;
  if (runner_) {
    runner_(item->callBlock);
  } else {
    item->callBlock->entry(item->callBlock);
  }
  inBlock_ = false;
}

int32_t FakeDualRuntime::awaitWork(uint32_t vector, uint32_t slot, void* completionCell,
                                   int32_t zero) {
  FakeDualRuntime& fake = current();
  if (std::optional<int32_t> failure = fake.host_.enter(vector, slot)) return *failure;
  fake.log_.push_back("awaitWork");
  fake.awaited_.push_back(completionCell);
  if (zero != 0) fake.misuse_.push_back("awaitWork given " + std::to_string(zero));
  // The item is taken out of queued_ before it runs, so a second await does not run it again.
  // Without setRunAtAwait nothing is queued and the block has already run in submitWork.
  if (HostWorkItem* item = std::exchange(fake.queued_, nullptr)) fake.runItem(item);
  // An answer the module must not read.
  return fake.runAtAwait_ ? fake.submitAnswer_ : 0;
}

// The chain --------------------------------------------------------------------

ClientChain::ClientChain(const void* functionTable, const Guid& iid, int32_t linkType,
                         ComponentReference* reference, DualRuntime* runtime) {
  // Ties object, link and manager together by the addresses of this struct's own members, so the
  // chain is valid only while it stays in place.
  object.functionTable = functionTable;
  object.pIfaceLink = &link;
  object.iid = iid;
  // Copies the four letters without a terminating zero, so the field is to be compared by length
  // and not read as a C string.
  std::memcpy(link.eye, "DIFL", 4);
  link.refcnt = 1;
  link.pCompMgr = &manager;
  link.type = linkType;
  manager.objHdr.type = 0;
  std::memcpy(manager.eye, "DCMG", 4);
  manager.u.compRef = reference;
  manager.pRuntime = runtime;
}

}  // namespace qor::test
