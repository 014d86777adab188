/*
 * Drives the DualRuntime record the way interface code does, through its function pointers, then
 * checks what DualRuntimeHost logged behind it. A work item carries a dispatcher tag that ties it
 * to one runtime, and hook calls are logged under that runtime. A call context has a fixed life:
 * initContext fills a CallContext, the context services allocate against it, and finishCall turns
 * its status into an HRESULT and gives the call's memory back. Tests that build a second runtime
 * put it on the same host_, so block counts and misuse reports read from host_ cover both.
 */
#include "host/runtime/dual_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "1_host/call_block.h"
#include "platform/automation.h"
#include "host/runtime/client_conversions.h"
#include "tests/support/failure_sweeps.h"
#include "tests/support/host_fixture.h"
#include "tests/support/ole_text.h"

namespace qor::host {
namespace {

using test::OleText;

using SubmitWork = int32_t (*)(uint32_t, uint32_t, HostDispatcher*, HostWorkItem*);
using AwaitWork = int32_t (*)(uint32_t, uint32_t, void*, int32_t);

// GoogleTest builds a new fixture for each test, so logs, tokens and chosen statuses in runtime_
// never carry over. As a derived member, runtime_ is destroyed before the base's host_ that it was
// built on.
class DualRuntimeTest : public test::HostFixture {
 protected:
  void TearDown() override {
    // Must be read while runtime_ is alive: its destructor ends open contexts itself, as
    // OpenContextsEndWithTheRuntime shows, and would hide a forgotten finishCall.
    EXPECT_EQ(runtime_.openContexts(), 0) << "a context initContext made was never ended";
    // COM keeps the error object per thread. A failing finishCall may have left one, and the next
    // test on this thread would find it.
    SetErrorInfo(0, nullptr);
    test::HostFixture::TearDown();
  }

  DualRuntime* record() { return runtime_.record(); }

  // A work item as an interface function builds it.
  HostWorkItem workItem(CallBlock* block) {
    // Value-initialised, so members not set here start at zero, failureWord among them. The item
    // only points at the block and at frameWord_, so both must outlive its use.
    HostWorkItem item{};
    item.kind = kWorkItemKind;
    item.callBlock = block;
    item.dispatcherTag = record()->dispatcherTag;
    item.frameWord = &frameWord_;
    return item;
  }

  int32_t frameWord_ = 0;
  DualRuntimeHost runtime_{host_};
};

// The record ---------------------------------------------------------------------

TEST_F(DualRuntimeTest, HostBytesHoldTheHostPatternAndNamedMembersAreSet) {
  DualRuntime* runtime = record();
  auto* bytes = reinterpret_cast<const uint8_t*>(runtime);
  EXPECT_EQ(bytes[0], kRuntimeHostByte);
  EXPECT_EQ(runtime->hostWords12[0], 0xA5A5A5A5u);
  EXPECT_EQ(runtime->hostWords80[6], 0xA5A5A5A5u);
  EXPECT_EQ(runtime->hostWords160[179], 0xA5A5A5A5u);
  EXPECT_EQ(runtime->dispatcher, runtime_.dispatcher.record());
  EXPECT_NE(runtime->dispatcher->completionCell, nullptr);
  EXPECT_EQ(runtime->textToClient, &textToClient);
  EXPECT_EQ(runtime->textFromClient, &textFromClient);
  EXPECT_EQ(runtime->arrayFromClient, &arrayFromClient);
  EXPECT_EQ(runtime->arrayToClient, &arrayToClient);
  EXPECT_EQ(runtime->releaseInternalArray, &releaseInternalArray);
  EXPECT_EQ(runtime->emptyClientArray, &emptyClientArray);
  EXPECT_EQ(runtime->dateToClient, &dateToClient);
  // The casts bring pointers of different types into one list. They are checked just for being
  // set, while the conversions above are compared by address, so two swapped hooks would pass here
  // and show only in the tests that call them.
  for (auto member : {reinterpret_cast<void*>(runtime->enterCall),
                      reinterpret_cast<void*>(runtime->leaveCall),
                      reinterpret_cast<void*>(runtime->queryInterface),
                      reinterpret_cast<void*>(runtime->wrapObject),
                      reinterpret_cast<void*>(runtime->linkReleased),
                      reinterpret_cast<void*>(runtime->beforeCall),
                      reinterpret_cast<void*>(runtime->afterCall),
                      reinterpret_cast<void*>(runtime->finishCall),
                      reinterpret_cast<void*>(runtime->contextFactory.operations->initContext)}) {
    EXPECT_NE(member, nullptr);
  }
}

TEST_F(DualRuntimeTest, EachRuntimeHasItsOwnDispatcherTag) {
  DualRuntimeHost second(host_, 1);
  EXPECT_NE(second.record()->dispatcherTag, record()->dispatcherTag);
  CallBlock block{};
  HostWorkItem item = workItem(&block);
  // The item now carries the second runtime's tag but is sent through the first one's record. The
  // tag decides: the call lands in the second log and the first stays empty.
  item.dispatcherTag = second.record()->dispatcherTag;
  record()->enterCall(&item);
  EXPECT_TRUE(runtime_.hookCalls().empty()) << "the item names the other runtime";
  ASSERT_EQ(second.hookCalls().size(), 1u);
}

TEST_F(DualRuntimeTest, ConversionsAnswerThroughTheRecord) {
  HostContext& ctx = ctx_;
  BSTR text = nullptr;
  ASSERT_EQ(record()->textToClient(ctx.get(), "abc", &text), 0);
  EXPECT_EQ(OleText(text, SysStringLen(text)), OLESTR("abc"));
  char* back = nullptr;
  ASSERT_EQ(record()->textFromClient(ctx.get(), text, &back), 0);
  EXPECT_STREQ(back, "abc");
  // The two texts have different owners: the one from textFromClient goes back through the
  // fixture's release, the BSTR through SysFreeString.
  release(back);
  SysFreeString(text);
  DATE date = 0;
  // The input is in seconds, so 86400 is one day. DATE counts days from 30 December 1899, where
  // 21917 is 2 January 1960; the input's zero is therefore 1 January 1960.
  ASSERT_EQ(record()->dateToClient(ctx.get(), 86400.0, &date), 0);
  EXPECT_DOUBLE_EQ(date, 21917.0);
}

// A call block run by the record's dispatcher: what the interface functions rely on.
int32_t gBlocksRun = 0;
// A block that never ran keeps result 0, so 77 proves the entry was called. The counter would
// expose a second run, which the result alone cannot.
void countingEntry(CallBlock* block) {
  ++gBlocksRun;
  block->result = 77;
}

TEST_F(DualRuntimeTest, WorkItemThroughTheRecordsDispatcherRunsItsBlock) {
  // The counter has namespace scope and outlives the fixture, so a repeated run in the same
  // process would otherwise start from 1.
  gBlocksRun = 0;
  CallBlock block{};
  block.entry = &countingEntry;
  block.context = call();
  HostWorkItem item = workItem(&block);
  // The slot yields an untyped address, so the cast must match the real signature. The pair used
  // for the lookup, 0 and 176, is passed again as the first two arguments.
  auto submit = reinterpret_cast<SubmitWork>(host_.slot(0, 176));
  auto await = reinterpret_cast<AwaitWork>(host_.slot(0, 167));
  ASSERT_EQ(submit(0, 176, record()->dispatcher, &item), 0);
  // The wait comes before the block and item are read. Both live on this stack, so the test must
  // not go on or return while the dispatcher may still be using them.
  EXPECT_EQ(await(0, 167, record()->dispatcher->completionCell, 0), 0);
  EXPECT_EQ(block.result, 77);
  EXPECT_EQ(item.failureWord, 0);
  EXPECT_EQ(gBlocksRun, 1);
}

// Hooks --------------------------------------------------------------------------

TEST_F(DualRuntimeTest, HooksRecordTheItemAndBeforeCallStoresItsToken) {
  runtime_.setBeforeCallToken(9);
  CallBlock block{};
  HostWorkItem item = workItem(&block);
  CallScratch scratch{};
  int32_t token = 0;
  // The token comes back through the last argument and is handed to afterCall by the caller, which
  // is how the fourth logged call comes to hold 9.
  record()->beforeCall(&item, &scratch, &token);
  EXPECT_EQ(token, 9);
  record()->enterCall(&item);
  record()->leaveCall(&item);
  record()->afterCall(&item, &scratch, token);

  auto calls = runtime_.hookCalls();
  ASSERT_EQ(calls.size(), 4u);
  using H = DualRuntimeHost::Hook;
  EXPECT_EQ(calls[0].hook, H::kBeforeCall);
  EXPECT_EQ(calls[1].hook, H::kEnterCall);
  EXPECT_EQ(calls[2].hook, H::kLeaveCall);
  EXPECT_EQ(calls[3].hook, H::kAfterCall);
  // Each entry keeps the item's address and also its contents at the time of the hook, so both are
  // checked.
  for (const auto& c : calls) {
    EXPECT_EQ(c.item, &item);
    EXPECT_EQ(c.itemThen.kind, kWorkItemKind);
    EXPECT_EQ(c.itemThen.callBlock, &block);
  }
  EXPECT_TRUE(calls[0].scratchAsExpected) << "the scratch came cleared";
  EXPECT_EQ(calls[0].scratch, &scratch);
  EXPECT_EQ(calls[3].token, 9);
  EXPECT_TRUE(calls[3].scratchAsExpected) << "afterCall got beforeCall's scratch back";
}

TEST_F(DualRuntimeTest, ScratchThatWasNotClearedOrNotKeptShows) {
  CallBlock block{};
  HostWorkItem item = workItem(&block);
  CallScratch scratch{};
  // One non-zero byte is enough for beforeCall to report scratch that did not arrive cleared.
  scratch.bytes[27] = 1;
  int32_t token = 0;
  record()->beforeCall(&item, &scratch, &token);
  EXPECT_EQ(token, 0) << "the default token";
  // beforeCall leaves its own mark in the scratch. Wiping a byte of it between the two hooks makes
  // afterCall report that the scratch was not kept.
  scratch.bytes[3] = 0;
  record()->afterCall(&item, &scratch, 5);
  auto calls = runtime_.hookCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].scratchAsExpected);
  EXPECT_FALSE(calls[1].scratchAsExpected);
}

TEST_F(DualRuntimeTest, BeforeCallCanBeSwitchedOff) {
  runtime_.setBeforeCallPresent(false);
  // An absent hook is a null pointer in the record, so a caller has to test beforeCall before
  // calling through it.
  EXPECT_EQ(record()->beforeCall, nullptr);
  runtime_.setBeforeCallPresent(true);
  EXPECT_NE(record()->beforeCall, nullptr);
}

// Contexts -----------------------------------------------------------------------

TEST_F(DualRuntimeTest, InitContextMakesAWorkingContextThatFinishCallEnds) {
  CallContext frame;
  // Filling the frame with 0xEE means the null and zero checks below can pass only if initContext
  // wrote those members itself.
  std::memset(&frame, 0xEE, sizeof frame);
  // The count is not tied to runtime_, so the test compares differences instead of expecting a
  // fixed number.
  int64_t contextsBefore = liveHostContexts();
  ASSERT_EQ(initContext(record(), &frame), 0);
  EXPECT_EQ(runtime_.openContexts(), 1);
  EXPECT_EQ(liveHostContexts(), contextsBefore + 1);
  EXPECT_EQ(frame.memoryOwner, host_.callOwner().owner());
  EXPECT_EQ(frame.errorKind, nullptr);
  EXPECT_EQ(frame.errorText, nullptr);
  EXPECT_EQ(frame.interfaceMember, nullptr);
  EXPECT_EQ(frame.status, 0);

  // Every service table works on it.
  void* descriptor = nullptr;
  ASSERT_EQ(context::allocateBlock(&frame, 12, 1, &descriptor), 0);
  EXPECT_EQ(context::releaseValue(&frame, 10, descriptor), 0);
  ContextArray* array = nullptr;
  ASSERT_EQ(context::allocateArray(&frame, ElementKind::kDouble, 3, &array), 0);
  EXPECT_EQ(context::freeArray(&frame, ElementKind::kDouble, array), 0);
  EXPECT_EQ(context::raiseStatus(&frame, MethodResult{0x1234}), 0x1234);
  EXPECT_EQ(hostContextOf(&frame).raisedCodes(), std::vector<int32_t>{0x1234});
  char* text = nullptr;
  ASSERT_EQ(context::allocateText(&frame, 9, &text), 0);
  std::memcpy(text, "ERROR: no", 9);
  // The frame stores just a pointer to the kind; static storage keeps it valid for as long as
  // finishCall may read it.
  static const ErrorKind kind{{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}},
                              static_cast<int32_t>(0x80047001)};
  frame.errorKind = &kind;
  frame.errorText = text;
  // Makes the later check for zero blocks meaningful: something was really allocated before
  // finishCall.
  EXPECT_GT(host_.liveBlocks(), 0);

  // The status passed is -1, yet the result is the HRESULT held in the error kind: a kind set on
  // the frame takes precedence. The text belongs to the call from here on and must not be freed
  // again.
  EXPECT_EQ(record()->finishCall(&frame, -1), static_cast<HRESULT>(0x80047001));
  EXPECT_EQ(host_.liveBlocks(), 0) << "the error text and the call's blocks went with the call";
  EXPECT_EQ(runtime_.openContexts(), 0);
  EXPECT_EQ(liveHostContexts(), contextsBefore);
  auto finished = runtime_.finishedCalls();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].status, -1);
  EXPECT_EQ(finished[0].errorText, "ERROR: no");
  IErrorInfo* info = nullptr;
  // GetErrorInfo takes the error object off the thread and gives the caller a reference, hence the
  // Release at the end.
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR description = nullptr;
  info->GetDescription(&description);
  EXPECT_EQ(OleText(description, SysStringLen(description)), OLESTR("ERROR: no"));
  SysFreeString(description);
  info->Release();
}

TEST_F(DualRuntimeTest, ContextsUseTheChosenOwner) {
  HostOwner& owner = host_.makeOwner("client calls");
  // Has to come before initContext, which copies the owner into the frame. The pool check then
  // proves that allocation really uses it, beyond the pointer being stored.
  runtime_.setContextOwner(owner);
  CallContext frame{};
  ASSERT_EQ(initContext(record(), &frame), 0);
  EXPECT_EQ(frame.memoryOwner, owner.owner());
  char* text = nullptr;
  ASSERT_EQ(context::allocateText(&frame, 4, &text), 0);
  EXPECT_TRUE(owner.pool().owns(text));
  context::freeText(&frame, text);
  EXPECT_EQ(record()->finishCall(&frame, 0), S_OK);
}

TEST_F(DualRuntimeTest, FinishCallOnSomeoneElsesContextEndsItsCallOnly) {
  void* block = nullptr;
  // Left unreleased on purpose, so that a callBlocks() of 0 afterwards shows finishCall freed it.
  // With no error kind on the frame, the HRESULT is derived from the status: out of range becomes
  // E_INVALIDARG.
  ASSERT_EQ(context::allocateBlock(call(), 4, 2, &block), 0);
  EXPECT_EQ(record()->finishCall(call(), raw(kResultOutOfRange)), E_INVALIDARG);
  EXPECT_EQ(ctx_.callBlocks(), 0);
  EXPECT_EQ(&hostContextOf(call()), &ctx_) << "the context itself lives on";
  EXPECT_TRUE(runtime_.finishedCalls().empty());
}

TEST_F(DualRuntimeTest, SecondInitContextBeforeTheCallEndedReplacesTheContext) {
  CallContext frame{};
  ASSERT_EQ(initContext(record(), &frame), 0);
  void* block = nullptr;
  ASSERT_EQ(context::allocateBlock(&frame, 8, 1, &block), 0);
  // Reusing a frame that this runtime still has open succeeds, but it ends the first call, frees
  // its block and reports one misuse. The open count stays at 1 because the old context is
  // replaced.
  ASSERT_EQ(initContext(record(), &frame), 0);
  EXPECT_EQ(runtime_.openContexts(), 1);
  EXPECT_EQ(host_.liveBlocks(), 0) << "the first context's call ended";
  ASSERT_EQ(host_.serviceMisuse().size(), 1u);
  host_.clearServiceMisuse();
  EXPECT_EQ(record()->finishCall(&frame, 0), S_OK);
}

TEST_F(DualRuntimeTest, InitContextRefusesAContextSomeoneElseOwns) {
  // Unlike a frame of the runtime's own, one bound to the fixture's ctx_ is refused outright and
  // its binding is left as it was.
  EXPECT_EQ(initContext(record(), call()), kHostServiceMisuse);
  EXPECT_EQ(&hostContextOf(call()), &ctx_);
  EXPECT_EQ(host_.serviceMisuse().size(), 1u);
  host_.clearServiceMisuse();
}

TEST_F(DualRuntimeTest, OpenContextsEndWithTheRuntime) {
  int64_t contextsBefore = liveHostContexts();
  // Declared outside the inner scope so that it outlives the runtime whose context is bound to it.
  // After that scope its pointers are stale, and only the counts are checked.
  CallContext frame{};
  {
    DualRuntimeHost other(host_, 1);
    ASSERT_EQ(initContext(other.record(), &frame), 0);
    char* text = nullptr;
    ASSERT_EQ(context::allocateText(&frame, 3, &text), 0);
    frame.errorText = text;
  }
  EXPECT_EQ(liveHostContexts(), contextsBefore);
  EXPECT_EQ(host_.liveBlocks(), 0);
}

// Interfaces -----------------------------------------------------------------------

TEST_F(DualRuntimeTest, WrapObjectHandsOutACountedUnknown) {
  int objectInterface = 0;
  int64_t liveBefore = WrappedObject::live();
  void* client = nullptr;
  ASSERT_EQ(record()->wrapObject(record(), call(), &objectInterface, &client), 0);
  ASSERT_NE(client, nullptr);
  auto* unknown = static_cast<IUnknown*>(client);
  EXPECT_EQ(static_cast<WrappedObject*>(unknown)->objectInterface(), &objectInterface);
  EXPECT_EQ(WrappedObject::live(), liveBefore + 1);
  void* again = nullptr;
  // Reference count through the test: wrapObject gives 1, this query makes 2, the refused
  // IDispatch query adds none, so the two releases return 1 and 0.
  EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, &again), S_OK);
  EXPECT_EQ(again, client);
  // Starts non-null so that the check below proves a refused query clears the output.
  void* dispatch = &objectInterface;
  EXPECT_EQ(unknown->QueryInterface(IID_IDispatch, &dispatch), E_NOINTERFACE);
  EXPECT_EQ(dispatch, nullptr);
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(unknown->Release(), 0u);
  EXPECT_EQ(WrappedObject::live(), liveBefore);
  EXPECT_EQ(runtime_.wrappedObjects(), std::vector<void*>{&objectInterface});
}

// A runtime that serves many calls forgets what it recorded, and records
// afresh from then on.
TEST_F(DualRuntimeTest, ForgottenRecordsStartAfresh) {
  CallBlock block{};
  HostWorkItem item = workItem(&block);
  record()->enterCall(&item);
  int objectInterface = 0;
  void* client = nullptr;
  ASSERT_EQ(record()->wrapObject(record(), call(), &objectInterface, &client), 0);
  static_cast<IUnknown*>(client)->Release();
  CallContext frame;
  ASSERT_EQ(initContext(record(), &frame), 0);
  record()->finishCall(&frame, 0);
  ASSERT_FALSE(runtime_.hookCalls().empty());
  ASSERT_FALSE(runtime_.finishedCalls().empty());

  runtime_.forgetRecords();
  EXPECT_TRUE(runtime_.hookCalls().empty());
  EXPECT_TRUE(runtime_.finishedCalls().empty());
  EXPECT_TRUE(runtime_.wrappedObjects().empty());
  EXPECT_TRUE(runtime_.queriedInterfaces().empty());
  EXPECT_TRUE(runtime_.releasedLinks().empty());

  // One entry, not two, shows that the earlier enterCall is gone and that logging still works
  // after the records were dropped.
  record()->leaveCall(&item);
  ASSERT_EQ(runtime_.hookCalls().size(), 1u);
  EXPECT_EQ(runtime_.hookCalls()[0].hook, DualRuntimeHost::Hook::kLeaveCall);
}

TEST_F(DualRuntimeTest, ChosenStatusesAreAnsweredInsteadOfTheService) {
  runtime_.setWrapObjectResult(static_cast<int32_t>(0x8001F9AA));
  void* client = nullptr;
  int objectInterface = 0;
  EXPECT_EQ(record()->wrapObject(record(), call(), &objectInterface, &client),
            static_cast<int32_t>(0x8001F9AA));
  EXPECT_EQ(client, nullptr);
  runtime_.setQueryInterfaceResult(raw(kResultNoStorage));
  // The 7 is a marker: finding it unchanged shows that a chosen status leaves the outputs alone,
  // though the query itself is still logged.
  int32_t found = 7;
  void* out = nullptr;
  Guid iid{};
  EXPECT_EQ(record()->queryInterface(record(), nullptr, &iid, &out, &found), kResultNoStorage);
  EXPECT_EQ(found, 7);
  EXPECT_EQ(runtime_.queriedInterfaces().size(), 1u);
}

// Threads --------------------------------------------------------------------------

// Client threads and dispatcher workers make, use and end contexts at once:
// the registry must keep them apart (run under ThreadSanitizer too).
TEST_F(DualRuntimeTest, ContextsOfManyThreadsStayApart) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  // Threads only count failures here; the single assertion follows the joins, when no thread can
  // still add to it.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it while earlier
    // threads run.
    threads.emplace_back([&, t] {
      CallBlock block{};
      HostWorkItem item = workItem(&block);
      for (int round = 0; round < kRounds; ++round) {
        CallContext frame{};
        if (initContext(record(), &frame) != 0) ++wrong;
        HostContext* made = findHostContext(&frame);
        if (made == nullptr || made->get() != &frame) ++wrong;
        // A second context on the same host is alive beside the frame's, so a lookup that mixed up
        // the two would be counted.
        HostContext own(host_);
        if (&hostContextOf(own.get()) != &own) ++wrong;
        // Adding 1 keeps the code non-zero and different per thread: thread 0 raises 1, thread 3
        // raises 4.
        if (context::raiseStatus(&frame, MethodResult{t + 1}) != t + 1) ++wrong;
        record()->enterCall(&item);
        record()->leaveCall(&item);
        if (record()->finishCall(&frame, raw(kResultNotEntered)) != E_UNEXPECTED) ++wrong;
        // The next round's frame may well sit at the same stack address, so an entry left behind
        // would be taken for the new context.
        if (findHostContext(&frame) != nullptr) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // 4 threads times 200 rounds make 800 contexts and 800 finished calls; with an enter and a leave
  // each round, 1600 hook calls.
  EXPECT_EQ(runtime_.contextsMade(), kThreads * kRounds);
  EXPECT_EQ(runtime_.hookCalls().size(), static_cast<size_t>(2 * kThreads * kRounds));
  EXPECT_EQ(runtime_.finishedCalls().size(), static_cast<size_t>(kThreads * kRounds));
}

}  // namespace
}  // namespace qor::host
